// Calls the library refuses: each answers with its code and leaves the controller's files
// byte for byte as they were.
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "api_cell.h"

namespace {

using apitest::ApiCell;

constexpr double kNotANumberInput = std::numeric_limits<double>::quiet_NaN();

struct RefusedCall {
    const char* what;
    std::function<int()> call;
    int code;
};

std::map<std::string, std::string> refusalCellFiles(const std::string& root)
{
    std::map<std::string, std::string> files;
    samplecell::snapshot(root, files, {"log", "dump_log", "robotd.out", "ecmasterlog", "backUp"});
    return files;
}

Zyl_Position refusalPosition(int coord, double first)
{
    Zyl_Position p{};
    p.coord = coord;
    p.values[0] = first;
    return p;
}

TEST_F(ApiCell, RefusedCallsReturnTheirCodeAndChangeNoFile)
{
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetControllerInitStatus() == 1; }, 30000));
    std::string name;
    ASSERT_EQ(Zyl_GetGlobalPosName(1, name), 0);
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
    const std::map<std::string, std::string> seeded = refusalCellFiles(m_root);
    for (const RefusedCall& r : refusals) {
        SCOPED_TRACE(r.what);
        const std::map<std::string, std::string> before = refusalCellFiles(m_root);
        EXPECT_EQ(r.call(), r.code);
        EXPECT_TRUE(refusalCellFiles(m_root) == before);
    }
    // Files written by a task after the call would show up late.
    EXPECT_FALSE(daemontest::waitFor([&] { return refusalCellFiles(m_root) != seeded; }, 1500));

    // The bound lets a note of its size through.
    std::string note;
    EXPECT_EQ(Zyl_SetGlobalPosNote(1, std::string(256, 'k')), 0);
    EXPECT_EQ(Zyl_GetGlobalPosNote(1, note), 0);
    EXPECT_EQ(note, std::string(256, 'k'));
}

}  // namespace
