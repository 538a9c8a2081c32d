#pragma once
// The gravity and friction values of drag teaching from the drive torques of the creep moves:
// per pose a backward and a forward window, whose extremes bracket the gravity torque and
// whose levels on either side of the mean are the friction torque apart.
#include <json/value.h>

#include <vector>

namespace gravfric {

constexpr int PARAMS = 13;
constexpr int FRICTIONS = 12;
constexpr int WINDOWS = 8;

struct Values {
    double axisPara[PARAMS] = {};
    double torqF[FRICTIONS] = {};
};

// torque: six values per sample; bounds: start and end sample of windows 0 .. 7 (backward and
// forward at poses 1 .. 4). A window past the queue's end gives non-finite values, never a
// read outside it.
Values calcTorqGAndTorqF(const std::vector<double>& torque, const int bounds[2 * WINDOWS]);
// The 13 "axisN_paraK" keys and "torq_f" of the model file's "Dynamic" section; a value that
// is not finite is written as 0.
void storeInModelFile(const Values& values, Json::Value& modelFile);
// The keys in the order of axisPara.
extern const char* const PARAM_KEYS[PARAMS];

// The creeps end with a move home (every joint at 0): the arm counts as there when none of the
// count joints (degrees) is more than HOME_TOLERANCE away. A reading that is not a number is
// never home.
constexpr double HOME_TOLERANCE = 0.1;
bool atHome(const double* degrees, int count);

}  // namespace gravfric
