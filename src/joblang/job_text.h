#pragma once
// Small text helpers shared by every instruction class, the writer and the reader of job
// files: number and position texts that the job-file scanner reads back, job-name checks,
// and the console diagnostics of the job language.
#include <cstdint>
#include <string>

namespace joblang {

// A double as a stream writes it by default (general format, at most six significant
// digits), except that a value whose general form needs an exponent (magnitude below 0.0001
// or from about a million on) is written in full in plain decimal, the shortest digits that
// read back as the same double (1.5e-05 gives 0.000015, 1234567 gives 1234567), and a value
// beyond the 32-bit integer range gets a decimal point so that it reads back as a real.
// Every finite value so written scans back as one number whose text is the same again.
// Non-finite values give "inf", "-inf" or "nan", which do not scan.
std::string formatJobNumber(double value);
void appendJobNumber(std::string& out, double value);
void appendJobInt(std::string& out, long long value);

// A position key as job-file text: the letter (bits 16 to 23) and the number (low 16 bits)
// padded with zeros to at least three digits (P001, E012, P1000).
std::string positionKeyText(uint32_t key);
void appendPositionKey(std::string& out, char letter, uint32_t number);

inline uint32_t makePositionKey(char letter, uint32_t number)
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(letter)) << 16) | (number & 0xFFFFu);
}
inline char positionKeyLetter(uint32_t key) { return static_cast<char>((key >> 16) & 0xFF); }
inline uint32_t positionKeyNumber(uint32_t key) { return key & 0xFFFFu; }
// Largest position number the key has room for.
constexpr uint32_t kMaxPositionNumber = 0xFFFF;

// Truncation toward zero into an int; NaN gives 0 and values outside the int range give
// the nearest limit.
int truncToInt(double value);

// The speed-unit text of a unit code (" cm/s", " mm/s", " %"); an unknown code gives "".
const char* speedUnitText(int unit);

// A job name that may become a file name inside the robot's job folder: not empty, no "/",
// no "..", no control characters (bytes below 0x20 and 0x7F).
bool isSafeJobName(const std::string& name);
bool hasControlChar(const std::string& text);

// Console diagnostics of the job language (parse results, header values, upgrade steps) on
// standard output, and parse errors on standard error. Both can be switched off, for
// programs that parse many files on purpose (fuzzing, benchmarks).
void jobConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
void jobConsoleError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void setJobConsoleEnabled(bool on);

}  // namespace joblang
