#pragma once
// The drag-path files of the folder "dragPos": one line per sample, six joint values each
// followed by a tab. Names become file names inside the folder and are checked like job names.
#include <string>
#include <vector>

namespace dragpath {

constexpr const char* FOLDER = "dragPos";
// Most samples of one recording: six joint values each, reserved at its start (4.8 MB), and
// most lines of a path file read back.
constexpr int MAX_SAMPLES = 100000;
// Longest sampling interval (s): the sampler sleeps one interval at a time and hears a stop
// only between samples.
constexpr double MAX_SAMPLING_INTERVAL_S = 10.0;

// Not empty, not "." or "..", no '/', '\\' or control characters, at most 255 bytes.
bool isSafeName(const std::string& name);
// The text of full samples (values beyond the last full sample are left out).
std::string format(const std::vector<double>& values);
// Whitespace-separated numbers; false on any other token or more than maxValues values.
bool parse(const std::string& text, size_t maxValues, std::vector<double>& values);

enum class Result { OK, EXISTS, MISSING, FAILED };
// Created with O_EXCL inside the folder (made 0755 when missing), never through a link.
Result create(const std::string& name, const std::string& text);
Result read(const std::string& name, size_t maxBytes, std::string& text);
Result remove(const std::string& name);
// Regular files of the folder in directory order; false when the folder cannot be opened.
bool list(std::vector<std::string>& names);

}  // namespace dragpath
