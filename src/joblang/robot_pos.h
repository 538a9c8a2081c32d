#pragma once
// The taught point of a job program: one record per position line of a job file.
#include <cstdint>
#include <string>

namespace Json {
class Value;
}

constexpr int kRobotPosValues = 21;
// The largest magnitude of a position value (mm, degrees, header numbers) taken from outside:
// a value beyond it is no place the robot goes, yet a file would keep it and a run take it.
constexpr double kPositionValueMax = 10000.0;

class RobotPos {
public:
    RobotPos();
    ~RobotPos() = default;

    // The position line without its line end (P003 = 1,0,...). Values below 0.0001 in
    // magnitude are set to 0 in the record itself first.
    std::string toString();
    Json::Value toJson() const;
    // False (and nothing changed) when shapeRefusal refuses the JSON: such a record could
    // not be written as a position line, or would send the robot where nobody asked.
    bool fromJson(const Json::Value& json);
    // Why a position JSON cannot be read, or null: an object whose "key" is an unsigned
    // 32-bit integer, "ctype" the code of a position letter, and "data" an array of the
    // letter's text values at least (at most 21), each a finite number (no bool).
    static const char* shapeRefusal(const Json::Value& json);
    // The same for a position from outside (a request, an instruction sent), whose values
    // must also lie within kPositionValueMax.
    static const char* jsonRefusal(const Json::Value& json);

    // How many values the text form carries for a letter: 21 for E, 14 for P, R, S and G,
    // none for any other letter.
    static int textValueCount(char letter);

    uint32_t key;
    int32_t valueCount;
    double data[kRobotPosValues];
    char ctype;
};
