// Calls the library refuses: each answers with its code and leaves the controller's files
// byte for byte as they were.
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "api_cell.h"
#include "jobs/robot_job.h"

namespace {

using apitest::ApiCell;

// NaN compares false with everything, so a range check written as "below the minimum or above the
// maximum" lets it pass; a call given this value has to test for it expressly.
constexpr double kNotANumberInput = std::numeric_limits<double>::quiet_NaN();

// One row of a refusal table. The call is stored rather than made, so that the loop can take its
// snapshot of the files right before running it.
struct RefusedCall {
    const char* what;
    std::function<int()> call;
    int code;
};

// Builds a new map at each call, so a result kept from before a call can be compared with one
// taken after it.
std::map<std::string, std::string> refusalCellFiles(const std::string& root)
{
    std::map<std::string, std::string> files;
    samplecell::snapshot(root, files, {"log", "dump_log", "robotd.out", "ecmasterlog", "backUp"});
    return files;
}

Zyl_Position refusalPosition(int coord, double first)
{
    // The braces leave no field indeterminate, so the first value is the only odd input of a NaN
    // row.
    Zyl_Position p{};
    p.coord = coord;
    p.values[0] = first;
    return p;
}

TEST_F(ApiCell, RefusedCallsReturnTheirCodeAndChangeNoFile)
{
    // Waits for the end of start-up first: a file still being written then would look like a
    // change made by a refused call.
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetControllerInitStatus() == 1; }, 30000));
    std::string name;
    // Position 1 has to answer here, so that a refusal of the note rows below points to the note's
    // length and not to the position's number.
    ASSERT_EQ(Zyl_GetGlobalPosName(1, name), 0);
    // The two conversion rows hold this by reference, so it has to outlive the table.
    Zyl_Position out{};
    const std::vector<RefusedCall> refusals = {
        {"job name leaving the folder", [] { return Zyl_CreateJobfile("../escaped"); }, -101},
        {"job name with a folder", [] { return Zyl_CreateJobfile("sub/job"); }, -101},
        {"hidden job name", [] { return Zyl_CreateJobfile(".hidden"); }, -101},
        {"overlong job name", [] { return Zyl_CreateJobfile(std::string(4096, 'J')); }, -101},
        {"delete of a missing job", [] { return Zyl_DeleteJobfile("NOSUCHJOB"); }, -101},
        {"delete leaving the folder", [] { return Zyl_DeleteJobfile("../config/controller"); }, -101},
        {"interface name with a blank", [] { return Zyl_SetNetworkAddress("eth0 up", "10.0.0.2", "", ""); }, -101},
        {"empty interface name", [] { return Zyl_SetNetworkAddress("", "10.0.0.2", "", ""); }, -101},
        {"overlong interface name", [] { return Zyl_SetNetworkAddress(std::string(300, 'e'), "10.0.0.2", "", ""); },
         -101},
        {"address no address", [] { return Zyl_SetNetworkAddress("eth0", "10.0.0", "", ""); }, -101},
        {"empty address", [] { return Zyl_SetNetworkAddress("eth0", "", "", ""); }, -101},
        {"gateway no address", [] { return Zyl_SetNetworkAddress("eth0", "10.0.0.2", "gw;x", ""); }, -101},
        {"name server no address",
         [] { return Zyl_SetNetworkAddress("eth0", "10.0.0.2", "10.0.0.1", std::string(70000, '1')); }, -101},
        {"unknown robot type", [] { return Zyl_SetRobotTypeConfig("NO_SUCH_TYPE"); }, -101},
        {"NaN analog output", [] { return Zyl_SetAnalogOutput(1, kNotANumberInput); }, -101},
        {"infinite analog output", [] { return Zyl_SetAnalogOutput(1, std::numeric_limits<double>::infinity()); },
         -101},
        {"NaN joints", [&out] { return Zyl_JointToCartesian(refusalPosition(0, kNotANumberInput), out); }, -101},
        {"NaN pose", [&out] { return Zyl_CartesianToJoint(refusalPosition(1, kNotANumberInput), out); }, -101},
        {"overlong position note", [] { return Zyl_SetGlobalPosNote(1, std::string(10 * 1024 * 1024, 'n')); }, -101},
        {"note one byte too long", [] { return Zyl_SetGlobalPosNote(1, std::string(257, 'n')); }, -101},
    };
    // Taken once, before the first call, as the base for the late check after the loop; the loop's
    // own snapshots tie an immediate change to its row.
    const std::map<std::string, std::string> seeded = refusalCellFiles(m_root);
    for (const RefusedCall& r : refusals) {
        SCOPED_TRACE(r.what);
        // Taken anew for each row, so that a change made by one call does not fail the rows after
        // it.
        const std::map<std::string, std::string> before = refusalCellFiles(m_root);
        EXPECT_EQ(r.call(), r.code);
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both maps with their contents
        // on a failure.
        EXPECT_TRUE(refusalCellFiles(m_root) == before);
    }
    // Files written by a task after the call would show up late.
    EXPECT_FALSE(daemontest::waitFor([&] { return refusalCellFiles(m_root) != seeded; }, 1500));

    // The bound lets a note of its size through.
    std::string note;
    // With the 257-byte row above refused, this fixes the limit from both sides.
    EXPECT_EQ(Zyl_SetGlobalPosNote(1, std::string(256, 'k')), 0);
    EXPECT_EQ(Zyl_GetGlobalPosNote(1, note), 0);
    // Compares the whole text, so a note accepted but cut short would fail.
    EXPECT_EQ(note, std::string(256, 'k'));
}

// Calls whose request cannot be carried out as asked: each says so with its code, at once, and
// leaves the files, robot 1's queue of instructions and the caller's outputs as they were.
TEST_F(ApiCell, CallsThatCannotBeCarriedOutSaySoAndChangeNothing)
{
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetControllerInitStatus() == 1; }, 30000));
    const std::shared_ptr<RobotJob> job = robotJobs[0];
    ASSERT_TRUE(job);
    // Texts that are not empty, so that a call clearing its outputs before it refuses is noticed
    // too.
    std::string type1 = "kept";
    std::string type2 = "kept too";
    const std::vector<RefusedCall> refusals = {
        {"IO type leaving the folder", [] { return Zyl_SetIOTypeConfig("../../x"); }, -101},
        {"IO type no type names", [] { return Zyl_SetIOTypeConfig("serial2"); }, -101},
        {"IO type with a blank", [] { return Zyl_SetIOTypeConfig("custom "); }, -101},
        {"jog joint speed negative, acceleration huge", [] { return Zyl_SetJogJointParam(1, -5, 1e300); }, -101},
        {"jog joint acceleration beyond the check", [] { return Zyl_SetJogJointParam(1, 30, 1001); }, -101},
        {"Cartesian jog speed beyond the check", [] { return Zyl_SetJogRectParam(251, 2500); }, -101},
        {"analog output on port INT_MAX", [] { return Zyl_SetAnalogOutput(INT_MAX, 1); }, -101},
        {"analog output of 1e300 on port 0", [] { return Zyl_SetAnalogOutput(0, 1e300); }, -101},
        {"analog output of 1e300 on port 1", [] { return Zyl_SetAnalogOutput(1, 1e300); }, -101},
        {"analog output below 0 V", [] { return Zyl_SetAnalogOutput(1, -0.5); }, -101},
        {"analog output on a port no board carries", [] { return Zyl_SetAnalogOutput(3, 1); }, -101},
        {"TIMER of 1e308 s", [] { return Zyl_QueueTIMERCmd(1e308); }, -101},
        {"EtherCAT IO count into null", [&] { return Zyl_GetEthercatIOConfig(nullptr, type1, type2); }, -101},
    };
    for (const RefusedCall& r : refusals) {
        SCOPED_TRACE(r.what);
        const std::map<std::string, std::string> before = refusalCellFiles(m_root);
        // Read per row, right before the call, so that an added instruction is tied to the call
        // that queued it.
        const size_t queued = job->noFileCommands.size();
        // The time is judged before the files are read again, so the cost of the second snapshot
        // does not count against the call.
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(r.call(), r.code);
        // The queued setters wait for a rebuild of the robot only when they pass on their values.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
        EXPECT_TRUE(refusalCellFiles(m_root) == before);
        EXPECT_EQ(job->noFileCommands.size(), queued);
    }
    // Checked once after the loop, as only the EtherCAT row is given these strings.
    EXPECT_EQ(type1, "kept");
    EXPECT_EQ(type2, "kept too");

    // What the checks let through is carried out.
    for (const char* type : {"none", "serial", "ethercat", "custom"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(Zyl_SetIOTypeConfig(type), 0);
        Json::Value ctl;
        // Read without waiting, so the setter must have written the new type to the file by the
        // time it returns 0.
        ASSERT_TRUE(daemontest::readJson(path("config/controller.json"), ctl));
        EXPECT_EQ(ctl["IO"]["IOType"].asString(), type);
    }
    // The cell's IO module has two analog outputs.
    EXPECT_EQ(Zyl_SetAnalogOutput(2, 10), 1);
    EXPECT_TRUE(daemontest::waitFor(
        [] {
            double volts = 0;
            // The voltage counts only when the getter returned 0. The tolerance lets 9.995 pass
            // (0.005 off) and keeps 9.98 waiting (0.02 off).
            return Zyl_GetAnalogOutput(2, volts) == 0 && std::fabs(volts - 10) < 0.01;
        },
        10000));
    const size_t queued = job->noFileCommands.size();
    EXPECT_EQ(Zyl_QueueTIMERCmd(86400), 0);
    // Exactly one more entry is expected: an accepted TIMER that queued nothing, or queued twice,
    // fails. This also shows that the unchanged sizes in the loop come from a queue that does
    // grow.
    EXPECT_EQ(job->noFileCommands.size(), queued + 1);
}

}  // namespace
