// Unusable values in the "Dynamic" section of the robot model file, and model torques no drive
// may take: a test plant on the simulated bus reports the torque of its own small model and
// compares the drives' target torques (the feed-forward) with it. A section with a value its
// readers cannot use is set aside with its defaults and a message at start; a model torque
// that is not a number or beyond the most torque the drive gives never reaches a drive.
#include <json/value.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "robot_session.h"

// Named: the unity build joins this file with others that use the same short names.
namespace dynamicsmodelfile {

using daemontest::numberArray;
using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::RobotdEndToEnd;
using daemontest::writeJson;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kJobEndMs = 240000;
constexpr int kRunDelayMs = 4000;
#else
constexpr int kJobEndMs = 60000;
constexpr int kRunDelayMs = 1500;
#endif
constexpr int kStartMs = kRunDelayMs + 20000;

constexpr int kFileFormatError = 0x4002;
constexpr int kCollided = 0x4326;
// Drive torques are in thousandths of the rated torque; the simulated drives give three times it
// (their 0x6072).
constexpr double kMostTorque = 3000.0;
// Written where the case puts its own text.
constexpr double kMarker = 12345.5;

// Joint 1's viscous friction: the plant's and, unless a case spoils it, the model's.
std::vector<double> smallBeta()
{
    std::vector<double> beta(64, 0.0);
    beta[1] = 5.0;  // Fv1
    return beta;
}

std::string replacedOnce(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

struct ModelFileCase {
    const char* name;
    const char* member;  // of "Dynamic" whose element takes the marker
    int element;
    const char* text;  // in the marker's place
    bool setAside;  // the section gets its defaults at start, with the file's message
    double stored;  // the element on disk after the run
    bool collisionDetection;
};

void PrintTo(const ModelFileCase& c, std::ostream* os) { *os << c.name; }

const ModelFileCase kModelFileCases[] = {
    {"HugeBeta", "beta", 1, "1e308", true, 0.0, true},
    {"TextThreshold", "Colli_Detec", 0, "\"50\"", true, 50.0, true},
    {"NanThreshold", "Colli_Detec", 2, "NaN", true, 50.0, true},
    // Within what an identification may store, yet its torque of joint 1 at the move's speed
    // is many times the most the drive gives.
    {"BetaBeyondTheDrivesMostTorque", "beta", 1, "100000", false, 100000.0, false},
};

class DynamicsModelFileDaemon : public RobotdEndToEnd, public ::testing::WithParamInterface<ModelFileCase> {
protected:
    void TearDown() override
    {
        ::unsetenv("ROBOTD_SIM_PLANT");
        RobotdEndToEnd::TearDown();
    }

    std::vector<Json::Value> messages(PendantSession& pendant, int code) const
    {
        std::vector<Json::Value> out;
        for (const auto& f : pendant.frames()) {
            if (f.command < 0x2b03 || f.command > 0x2b05) continue;
            const Json::Value v = daemontest::parse(f.data);
            if (v["code"].asInt() == code) out.push_back(v);
        }
        return out;
    }

    // The largest target torque any joint was given while the arm moved, by the plant's lines
    // of each movement; 0 when none was logged.
    double largestTargetTorque() const
    {
        const std::string log = logSinceLaunch();
        const std::string tag = "仿真负载前馈跳变(一次运动): ";
        double largest = 0.0;
        for (size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + tag.size())) {
            const std::string line = log.substr(at, log.find('\n', at) - at);
            const size_t most = line.find("最大 ");
            double t[6] = {};
            if (most == std::string::npos ||
                std::sscanf(line.c_str() + most + std::string("最大 ").size(), "%lf %lf %lf %lf %lf %lf", &t[0], &t[1],
                            &t[2], &t[3], &t[4], &t[5]) != 6) {
                ADD_FAILURE() << line;
                continue;
            }
            for (double v : t) largest = std::max(largest, v);
        }
        return largest;
    }
};

TEST_P(DynamicsModelFileDaemon, NoUnusableValueReachesADriveOrTheCollisionCheck)
{
    const ModelFileCase& c = GetParam();
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    Json::Value model;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
    model["Dynamic"]["beta"] = numberArray(smallBeta());
    model["Dynamic"][c.member][c.element] = kMarker;
    model["runDelayTime"] = kRunDelayMs;
    ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
    char marker[32];
    std::snprintf(marker, sizeof marker, "%.1f", kMarker);
    ASSERT_TRUE(testsupport::writeFile(
        path("config/Robot_A.json"), replacedOnce(testsupport::readFile(path("config/Robot_A.json")), marker, c.text)));
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/LONG.JBR"),
                               "//DIR\n//JOB\n//NAME LONG\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                               "P001 = 0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
                               "P002 = 0,0,0,0,0,0,0,30,0,0,0,0,0,0\n"
                               "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                               "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                               "MOVJ P002 VJ = 10 % PL = 0 ACC = 50 DEC = 50 0\nEND\n"));
    Json::Value plant;
    plant["beta"] = numberArray(smallBeta());
    plant["disturbance"] = numberArray(std::vector<double>(6, 0.0));
    plant["compareFeedForward"] = true;
    ASSERT_TRUE(writeJson(path("plant.json"), plant));
    ASSERT_EQ(::setenv("ROBOTD_SIM_PLANT", path("plant.json").c_str(), 1), 0);

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    if (c.setAside) {
        EXPECT_TRUE(daemontest::waitFor([&] { return !messages(pendant, kFileFormatError).empty(); }, 10000))
            << logSinceLaunch();
        // The section as the robot model makes it.
        const Json::Value thresholds = pendant.ask(0x740a, "", 0x740b)["Co_De_para"];
        ASSERT_EQ(thresholds.size(), 6u);
        for (const Json::Value& t : thresholds) EXPECT_EQ(t.asDouble(), 50.0);
    }
    ASSERT_TRUE(pendant.send(0x740c, R"({"torqFeedback":true})"));
    ASSERT_TRUE(pendant.ask(0x740d, "", 0x740e)["torqFeedback"].asBool());
    if (c.collisionDetection) {
        ASSERT_TRUE(pendant.send(0x7406, R"({"switch":true})"));
        ASSERT_TRUE(pendant.ask(0x7407, "{}", 0x7408)["switch"].asBool());
    }

    size_t mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    waitForJobsEnded();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"LONG","suffixname":".JBR","line":1,"index":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(2), kStartMs)) << logSinceLaunch();
    // To its end, or paused by a collision.
    const auto ended = [&] {
        return pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(0), 0) || !messages(pendant, kCollided).empty();
    };
    ASSERT_TRUE(daemontest::waitFor(ended, kJobEndMs)) << logSinceLaunch();
    ASSERT_TRUE(messages(pendant, kCollided).empty()) << logSinceLaunch();
    waitForJobsEnded();

    const Json::Value at = pendant.ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
    EXPECT_NEAR(at["pos"][0].asDouble(), 30.0, 0.01) << logSinceLaunch();
    EXPECT_LE(largestTargetTorque(), kMostTorque) << logSinceLaunch();
    EXPECT_EQ(messages(pendant, kFileFormatError).size(), c.setAside ? 1u : 0u) << logSinceLaunch();
    // A model torque beyond the drive's most is held there, reported once for the whole move;
    // a section set aside feeds its small torques.
    if (!c.setAside) {
        EXPECT_EQ(largestTargetTorque(), kMostTorque) << logSinceLaunch();
    }
    EXPECT_EQ(daemontest::occurrences(logSinceLaunch(), "力矩前馈按最大力矩下发"), c.setAside ? 0 : 1)
        << logSinceLaunch();
    EXPECT_EQ(daemontest::occurrences(logSinceLaunch(), "力矩前馈未下发"), 0) << logSinceLaunch();
    pendant.disconnect();
    stopDaemon();
    // On disk as served: the section's default in the bad value's place, a value that can
    // serve kept as it was.
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
    const Json::Value& now = model["Dynamic"][c.member][c.element];
    ASSERT_TRUE(now.isNumeric()) << daemontest::compact(model["Dynamic"]);
    EXPECT_EQ(now.asDouble(), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Values, DynamicsModelFileDaemon, ::testing::ValuesIn(kModelFileCases),
                         [](const ::testing::TestParamInfo<ModelFileCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace dynamicsmodelfile
