#pragma once
// The job-file scanner: longest match over the job language's patterns, the earlier
// pattern winning a tie. It works on text in memory and keeps all of its state in the
// object, so any number of scans may run at once.
#include <cstddef>
#include <string_view>

#include "joblang/job_tokens.h"

struct JobTokenValue {
    int kind = TOK_EOF;
    int ival = 0;  // integers, ON and OFF, speed units
    double dval = 0.0;  // reals
    char cval = 0;  // position letter
    std::string_view text;  // the characters matched, as written
};

class JobScanner {
public:
    JobScanner(const char* data, size_t size);

    // The next token; TOK_EOF at the end of the input, then again on every call.
    JobTokenValue next();
    // Line feeds consumed so far, the skipped text and the tokens included.
    int lineNo() const { return m_lineNo; }
    void setLineNo(int n) { m_lineNo = n; }

private:
    size_t matchLetters(int& kind, JobTokenValue& tok) const;
    size_t matchHash(int& kind, int& lines) const;
    size_t matchBracket(int& kind, int& lines) const;

    const char* m_p;
    const char* m_end;
    int m_lineNo = 0;
};

namespace joblang {

// Family of the statements that a keyword begins (see the keyword table); NONE otherwise.
int jobKeywordFamily(int kind);

}  // namespace joblang
