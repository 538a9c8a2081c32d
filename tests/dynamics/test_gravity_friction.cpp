// The gravity and friction values from the creep moves' torques: the worked windows, the
// window without a sample before it, and what reaches the model file.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "dynamics/gravity_friction.h"

namespace {

// Eight windows of 100 samples each after one lead sample; fill(window, axis, k) gives sample
// k of the window (k = -1 is the sample before it).
struct Creep {
    std::vector<double> torque;
    int bounds[16];
};

Creep creep(const std::function<double(int, int, int)>& fill)
{
    Creep c;
    c.torque.assign(6, 0.0);  // sample 0, before window 0
    for (int w = 0; w < 8; ++w) {
        c.bounds[2 * w] = static_cast<int>(c.torque.size() / 6) + 1;
        c.bounds[2 * w + 1] = c.bounds[2 * w] + 100;
        for (int k = -1; k < 100; ++k)
            for (int a = 1; a <= 6; ++a) c.torque.push_back(fill(w, a, k));
    }
    return c;
}

double alternating(int k, double first, double low, double high) { return k < 0 ? first : (k % 2 ? high : low); }

TEST(GravityFriction, WorkedWindowsOfPoseOne)
{
    const Creep c = creep([](int w, int axis, int k) {
        if (axis == 1 && w == 0) return alternating(k, 90, 90, 110);
        if (axis == 1 && w == 1) return alternating(k, 110, 110, 130);
        if (axis == 3 && w == 0) return alternating(k, 40, 40, 60);
        if (axis == 3 && w == 1) return alternating(k, 20, 20, 40);
        return 5.0;
    });
    const gravfric::Values v = gravfric::calcTorqGAndTorqF(c.torque, c.bounds);
    EXPECT_DOUBLE_EQ(v.axisPara[0], 110.0);  // axis1_para1
    EXPECT_DOUBLE_EQ(v.torqF[0], 20.0);
    EXPECT_DOUBLE_EQ(v.torqF[1], -20.0);
    EXPECT_DOUBLE_EQ(v.axisPara[6], 40.0);  // axis3_para2
    EXPECT_DOUBLE_EQ(v.torqF[4], -20.0);
    EXPECT_DOUBLE_EQ(v.torqF[5], 20.0);
    // Constant torque at a pose: G equals it, the friction there has no level on one side.
    EXPECT_DOUBLE_EQ(v.axisPara[8], 5.0);
    EXPECT_TRUE(std::isnan(v.torqF[6]));
    // axis3_para1 is minus the pose-2 midpoint; axis2_para2 the difference of poses 2 and 3.
    EXPECT_DOUBLE_EQ(v.axisPara[5], -5.0);
    EXPECT_DOUBLE_EQ(v.axisPara[3], 0.0);
    EXPECT_NEAR(v.axisPara[4], (20.0 - 3.4641016151377544 * 5.0) / 1.4142135623730951, 1e-12);

    // No NaN reaches the file: 0 there, 12 frictions and 13 numbers.
    Json::Value file;
    gravfric::storeInModelFile(v, file);
    ASSERT_EQ(file["Dynamic"]["torq_f"].size(), 12u);
    for (const Json::Value& f : file["Dynamic"]["torq_f"]) EXPECT_TRUE(f.isDouble() && std::isfinite(f.asDouble()));
    EXPECT_EQ(file["Dynamic"]["torq_f"][6].asDouble(), 0.0);
    EXPECT_EQ(file["Dynamic"]["torq_f"][0].asDouble(), 20.0);
    for (const char* key : gravfric::PARAM_KEYS) EXPECT_TRUE(file["Dynamic"][key].isDouble()) << key;
    EXPECT_EQ(file["Dynamic"]["axis1_para1"].asDouble(), 110.0);
}

TEST(GravityFriction, WindowsAtTheQueueEdges)
{
    // Window 0 starting at sample 0: nothing before it is read; the mean divides by n.
    std::vector<double> torque;
    for (int p = 0; p < 400; ++p)
        for (int a = 0; a < 6; ++a) torque.push_back(100.0 + (p % 2) * 10.0);
    int bounds[16] = {0, 100, 100, 200, 200, 300, 300, 400, 0, 100, 100, 200, 200, 300, 300, 400};
    const gravfric::Values v = gravfric::calcTorqGAndTorqF(torque, bounds);
    EXPECT_DOUBLE_EQ(v.axisPara[0], (100.0 + 110.0) / 2.0);
    EXPECT_DOUBLE_EQ(v.torqF[0], 5.0);
    // A window past the end of the queue or empty: not finite, and 0 in the file.
    bounds[0] = 350;
    bounds[1] = 500;
    bounds[2] = 120;
    bounds[3] = 120;
    const gravfric::Values past = gravfric::calcTorqGAndTorqF(torque, bounds);
    EXPECT_FALSE(std::isfinite(past.axisPara[0]));
    EXPECT_FALSE(std::isfinite(past.torqF[0]));
    Json::Value file;
    gravfric::storeInModelFile(past, file);
    EXPECT_EQ(file["Dynamic"]["axis1_para1"].asDouble(), 0.0);
}

TEST(GravityFriction, HomeAfterTheCreepsWithinATenthOfADegree)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* label;
        double joints[6];
        bool home;
    } cases[] = {
        {"exactly home", {0, 0, 0, 0, 0, 0}, true},
        {"a tenth on joint 1", {0.1, 0, 0, 0, 0, 0}, true},
        {"a tenth below on every joint", {-0.1, -0.1, -0.1, -0.1, -0.1, -0.1}, true},
        {"0.15 on joint 1", {0.15, 0, 0, 0, 0, 0}, false},
        {"-0.15 on joint 6", {0, 0, 0, 0, 0, -0.15}, false},
        {"a reading that is no number", {0, 0, nan, 0, 0, 0}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(gravfric::atHome(c.joints, 6), c.home) << c.label;
    // Only the joints given are looked at.
    const double fourAxes[6] = {0, 0, 0, 0, 5, 5};
    EXPECT_TRUE(gravfric::atHome(fourAxes, 4));
}

}  // namespace
