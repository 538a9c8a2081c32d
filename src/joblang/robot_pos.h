#pragma once
// The taught point of a job program: one record per position line of a job file.
#include <cstdint>
#include <string>

namespace Json {
class Value;
}

constexpr int kRobotPosValues = 21;

class RobotPos {
public:
    RobotPos();
    ~RobotPos() = default;

    // The position line without its line end (P003 = 1,0,...). Values below 0.0001 in
    // magnitude are set to 0 in the record itself first.
    std::string toString();
    Json::Value toJson() const;
    // False (and nothing changed) when the object is not an object or a value is not a
    // finite number: such a record could not be written as a position line.
    bool fromJson(const Json::Value& json);

    // How many values the text form carries for a letter: 21 for E, 14 for P, R, S and G,
    // none for any other letter.
    static int textValueCount(char letter);

    uint32_t key;
    int32_t valueCount;
    double data[kRobotPosValues];
    char ctype;
};
