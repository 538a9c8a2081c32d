#pragma once
#include <string>
#include <vector>

// Text helpers shared by the interpreter, the message channels and the pendant dispatcher.

namespace textutil {

// Symbolic name of the current errno for the socket errors the links name ("EPIPE", ...);
// empty for any other number.
std::string getErrorInfo();

// The system's text for an error number (thread-safe strerror).
std::string systemErrorText(int err);

// Splits text at every occurrence of separator; empty pieces are dropped. An empty
// separator gives the whole text as one piece. Returns the number of pieces.
int splitString(const std::string& text, std::vector<std::string>& pieces, const std::string& separator);

// Decodes C escape sequences (\n, \x41, \101, ...); the result may hold zero bytes.
std::string unescapeString(const std::string& text);

// Non-overlapping occurrences of searched in text; 0 for an empty searched text.
int countSubString(const std::string& text, const std::string& searched);

// Formatted stream input: leading blanks skipped, longest numeric prefix; 0 without one.
double stringToDouble(const std::string& text);
int stringToInt(const std::string& text);

// Digits with at most one '.' and an optional leading '-', at least one digit.
bool isDecimalNumber(const std::string& text);
// Hexadecimal digits, optionally behind "0x" or "0X".
bool isHexNumber(const std::string& text);
// The hexadecimal number at the start of text as "%x" reads it; 0 when none. Values above
// 0x7FFFFFFF come back negative.
int hexStringToInt(const std::string& text);
// The three digits after the one-letter prefix of names such as P012; a non-digit counts 0.
int parseNameIndex(const std::string& text);

}  // namespace textutil
