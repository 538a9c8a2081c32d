// The model file's Cartesian section as the path runs plan with it: accelerations given as
// ratios to the speed limit become mm/s^2; values outside the accepted ranges are refused and
// the limits in use stay.
#include <json/value.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "jobs/robot_job.h"
#include "kinematics/robot_type.h"
#include "robot/robot_config_file.h"
#include "robot/robot_model_file.h"
#include "temp_dir.h"

namespace {

class CartesianLimits : public ::testing::Test {
protected:
    // The model file is created and read by a relative path, so the config folder has to exist in
    // the working directory before create_Robot_ModelFile() runs. job is built earlier, as a
    // member, and gets the file's limits when readSpeedLimitParam() is called.
    CartesianLimits() : m_dir(true)
    {
        mkdir("config", 0755);
        create_Robot_ModelFile("config/Robot_A.json");
    }

    // Rewrites the created file with the given "Decare" values and reads it.
    void readWith(double maxVel, double maxAcc, double maxDec)
    {
        // The whole created file is read first and only three values are replaced, so the rest of
        // the model stays valid. A failing ASSERT_GT leaves this helper only; the calling test
        // carries on.
        Json::Value file;
        ASSERT_GT(readRobotModelFile(0, 0, file), 0);
        file["Decare"]["MaxVel"] = maxVel;
        file["Decare"]["MaxAcc"] = maxAcc;
        file["Decare"]["MaxDec"] = maxDec;
        modifyRobotModelFile(0, 0, file);
        job.readSpeedLimitParam();
    }

    testsupport::TempDir m_dir;
    RobotJob job{1};
};

TEST_F(CartesianLimits, TheCreatedFileGivesTheInitialRates)
{
    // Moves the limits to 500, 7500 and 1500 first, so the values expected below can only come
    // from reading the created content again.
    readWith(500, 15.0, -3.0);
    Json::Value created;
    createRobotModelContent(R_GENERAL_6S, created);
    modifyRobotModelFile(0, 0, created);
    job.readSpeedLimitParam();
    // Index 1 is the speed limit, 2 the acceleration and 3 the deceleration.
    EXPECT_DOUBLE_EQ(job.getSpeedLimit(1), 1000.0);
    EXPECT_DOUBLE_EQ(job.getSpeedLimit(2), 3000.0);
    EXPECT_DOUBLE_EQ(job.getSpeedLimit(3), 3000.0);
}

TEST_F(CartesianLimits, RatiosBecomeRatesOfTheSpeedLimit)
{
    struct Case {
        double maxVel, maxAcc, maxDec, acc, dec;
    };
    // The deceleration ratio is negative in the file but the limit is positive: 500 with -3.0
    // gives 1500. The rows with 15.0 and -15.0 show that these ratios are still accepted.
    const Case cases[] = {
        {1000, 3.0, -3.0, 3000, 3000},
        {1000, 15.0, -15.0, 15000, 15000},
        {500, 3.0, -1.0, 1500, 500},
        {500, 15.0, -3.0, 7500, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxVel << " " << c.maxAcc << " " << c.maxDec);
        readWith(c.maxVel, c.maxAcc, c.maxDec);
        EXPECT_DOUBLE_EQ(job.getSpeedLimit(1), c.maxVel);
        EXPECT_DOUBLE_EQ(job.getSpeedLimit(2), c.acc);
        EXPECT_DOUBLE_EQ(job.getSpeedLimit(3), c.dec);
    }
}

TEST_F(CartesianLimits, ValuesOutsideTheAcceptedRangesKeepThePreviousLimits)
{
    readWith(500, 15.0, -3.0);
    struct Case {
        double maxVel, maxAcc, maxDec;
    };
    // Each of the first six rows has a single value out of range. It refuses the other two as
    // well: with 1000 and a ratio of 16, the speed limit stays 500 although 1000 alone would be
    // accepted.
    const Case refused[] = {{1000, 0.5, -3}, {1000, 16, -3}, {1000, 3, -0.5},    {1000, 3, -16},
                            {0, 3, -3},      {5001, 3, -3},  {1000, 1000, -1000}};
    for (const Case& c : refused) {
        SCOPED_TRACE(testing::Message() << c.maxVel << " " << c.maxAcc << " " << c.maxDec);
        readWith(c.maxVel, c.maxAcc, c.maxDec);
        EXPECT_DOUBLE_EQ(job.getSpeedLimit(1), 500.0);
        EXPECT_DOUBLE_EQ(job.getSpeedLimit(2), 7500.0);
        EXPECT_DOUBLE_EQ(job.getSpeedLimit(3), 1500.0);
    }
}

}  // namespace
