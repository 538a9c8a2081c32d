/*
 * Turns the recorded drive torques of eight slow moves into gravity parameters and friction
 * values, puts them into a model file's JSON and checks whether an arm stands at home. Each window
 * is reduced to extremes and levels per axis, then the backward and forward windows of a pose are
 * combined, later poses building on results of earlier ones. An unusable window gives NaN, which
 * passes through the arithmetic and becomes 0 only when stored. Nothing is kept between calls; all
 * data travels through the arguments.
 */
#include "dynamics/gravity_friction.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/log/elog.h"

namespace gravfric {

// The position is the index in axisPara: axis5_para1 is entry 9. Reordering the keys without the
// assignments in calcTorqGAndTorqF() would store values under the wrong names.
const char* const PARAM_KEYS[PARAMS] = {"axis1_para1", "axis1_para2", "axis2_para1", "axis2_para2", "axis2_para3",
                                        "axis3_para1", "axis3_para2", "axis4_para1", "axis4_para2", "axis5_para1",
                                        "axis5_para2", "axis6_para1", "axis6_para2"};

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct WindowStats {
    double min = kNaN, max = kNaN, mean = kNaN, lower = kNaN, upper = kNaN;
};

// Statistics of one axis (0-based) over samples s .. e-1, extended by the sample before s.
// A window starting at 0 has no sample before it and is not extended.
WindowStats statsOf(const std::vector<double>& torque, int s, int e, int axis)
{
    WindowStats w;
    const int samples = static_cast<int>(torque.size() / 6);
    // Rejects an empty, reversed or out-of-range window while all fields are still NaN.
    if (s < 0 || e > samples || e <= s) return w;
    const auto at = [&](int p) { return torque[static_cast<size_t>(6 * p + axis)]; };
    double sum = 0.0;
    w.min = INFINITY;
    w.max = -INFINITY;
    for (int p = std::max(s - 1, 0); p < e; ++p) {
        sum += at(p);
        w.min = std::min(w.min, at(p));
        w.max = std::max(w.max, at(p));
    }
    w.mean = sum / (e - s);
    double below = 0.0, above = 0.0;
    int nBelow = 0, nAbove = 0;
    for (int p = s; p < e; ++p) {
        // A sample equal to the mean counts on neither side, and a side without samples gives NaN
        // instead of a division by zero.
        if (at(p) < w.mean) {
            below += at(p);
            ++nBelow;
        } else if (at(p) > w.mean) {
            above += at(p);
            ++nAbove;
        }
    }
    w.lower = nBelow > 0 ? below / nBelow : kNaN;
    w.upper = nAbove > 0 ? above / nAbove : kNaN;
    return w;
}

}  // namespace

Values calcTorqGAndTorqF(const std::vector<double>& torque, const int bounds[2 * WINDOWS])
{
    Values v;
    const auto stats = [&](int window, int axis) {
        return statsOf(torque, bounds[2 * window], bounds[2 * window + 1], axis - 1);
    };
    // G of the axis at the pose: backward minimum and forward maximum; H (axis 3) the reverse.
    const auto g = [&](int pose, int axis) {
        return (stats(2 * (pose - 1), axis).min + stats(2 * (pose - 1) + 1, axis).max) / 2.0;
    };
    const auto h = [&](int pose, int axis) {
        return (stats(2 * (pose - 1), axis).max + stats(2 * (pose - 1) + 1, axis).min) / 2.0;
    };
    const auto friction = [&](int pose, int joint) {
        // Pose 2 takes window 2 (bounds[4], bounds[5]) as backward and window 3 (bounds[6],
        // bounds[7]) as forward.
        const WindowStats b = stats(2 * (pose - 1), joint);
        const WindowStats f = stats(2 * (pose - 1) + 1, joint);
        const double half = joint == 3 ? (f.lower - b.upper) / 2.0 : (f.upper - b.lower) / 2.0;
        // Each joint owns a pair of opposite values: joint 3 fills torqF[4] and torqF[5].
        v.torqF[2 * (joint - 1)] = half;
        v.torqF[2 * (joint - 1) + 1] = -half;
    };
    // Pose 1.
    v.axisPara[0] = g(1, 1);
    friction(1, 1);
    v.axisPara[6] = h(1, 3);
    friction(1, 3);
    v.axisPara[8] = g(1, 4);
    friction(1, 4);
    v.axisPara[9] = g(1, 5);
    friction(1, 5);
    v.axisPara[11] = g(1, 6);
    friction(1, 6);
    // Pose 2.
    friction(2, 2);
    v.axisPara[5] = -h(2, 3);
    v.axisPara[7] = g(2, 4);
    v.axisPara[10] = g(2, 5);
    v.axisPara[12] = g(2, 6);
    const double g22 = g(2, 2);
    // Pose 3.
    v.axisPara[1] = g(3, 1);
    v.axisPara[2] = g(3, 2);
    // Entries 2 and 3 must be set before pose 4, which solves g(4, 2) = 0.866 * axisPara[2] +
    // 0.612 * axisPara[3] + 0.354 * axisPara[4] for the last term.
    v.axisPara[3] = g22 - v.axisPara[2];
    // Pose 4.
    v.axisPara[4] =
        (4.0 * g(4, 2) - 3.4641016151377544 * v.axisPara[2] - 2.449489742783178 * v.axisPara[3]) / 1.4142135623730951;
    return v;
}

void storeInModelFile(const Values& values, Json::Value& modelFile)
{
    const auto finite = [](double x) { return std::isfinite(x) ? x : 0.0; };
    log_i("dynamics", "存储辨识参数G和f到文件中");
    Json::Value& dyn = modelFile["Dynamic"];
    for (int k = 0; k < PARAMS; ++k) {
        // The key becomes part of the format string, so it must not contain a percent sign. The
        // log shows the raw value, before a non-finite one is replaced by 0.
        log_i("dynamics", (std::string(PARAM_KEYS[k]) + " %lf").c_str(), values.axisPara[k]);
        dyn[PARAM_KEYS[k]] = finite(values.axisPara[k]);
    }
    Json::Value torqF(Json::arrayValue);
    for (int i = 0; i < FRICTIONS; ++i) {
        log_i("dynamics", "torq_f%i %lf", i, values.torqF[i]);
        torqF.append(finite(values.torqF[i]));
    }
    dyn["torq_f"] = torqF;
}

bool atHome(const double* degrees, int count)
{
    // The comparison is negated so that NaN fails it; a plain "greater than" test would let NaN
    // pass. With count 0 the result is true.
    for (int j = 0; j < count; ++j)
        if (!(std::fabs(degrees[j]) <= HOME_TOLERANCE)) return false;
    return true;
}

}  // namespace gravfric
