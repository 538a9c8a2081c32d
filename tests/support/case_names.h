#pragma once
// Readable, stable names for table-driven test cases: CTest names a parameterised case by
// its printed value, so a case prints its text (line ends escaped, no list separators).
#include <ostream>

namespace testsupport {

inline void printCaseText(const char* text, std::ostream* os)
{
    *os << '"';
    for (const char* c = text; *c; ++c) {
        if (*c == '\n')
            *os << "\\n";
        else if (*c == '\r')
            *os << "\\r";
        else if (*c == ';')
            *os << ',';
        else
            *os << *c;
    }
    *os << '"';
}

}  // namespace testsupport
