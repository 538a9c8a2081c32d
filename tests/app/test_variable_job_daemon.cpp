// A job of variable, logic, clock, setting and message lines with a comment block through the
// whole controller: it runs to its end, PRINTMSG shows its text on the pendant, the global
// variables hold the results, and the job file is left as it was.
#include <json/value.h>

#include <string>
#include <vector>

#include "robot_session.h"

namespace {

using daemontest::parse;
using daemontest::PendantSession;
using pendanttest::Frame;

// The values are chosen so each result is checkable: GI020 goes from 0 to 1 with ADD and to 5 with
// MUL, and GD010 = 3 prints as 3.00 through $.2. The block from ## to $$ spans two lines, so the
// job runs only if both are skipped.
const char kBody[] =
    "##counts the parts\nof one shift$$\n"
    "INT I001 = 1\n"
    "SETDOUBLE GD010 = 3\n"
    "ADD GI020 1\n"
    "MUL GI020 5\n"
    "LOGICAL_OP GB020 = NOT GB021\n"
    "CLKSTART ID = 1 GD021\n"
    "TIMER T = 0.5\n"
    "CLKSTOP ID = 1\n"
    "SPEED = 50 %\n"
    "FORCESET GI020\n"
    "PRINTMSG #I=$I001 D=$.2GD010#\n";

class VariableJobDaemon : public daemontest::RobotdEndToEnd {
protected:
    // The frame count is taken before sending, so an older frame with the same reply code is not
    // mistaken for the answer. The first match is copied out; a failed send or a time-out leaves a
    // null value, which the caller's comparison then rejects.
    Json::Value ask(uint16_t code, const std::string& data, uint16_t reply)
    {
        const size_t mark = pendant.count();
        Json::Value out;
        if (!pendant.send(code, data)) return out;
        pendant.waitFrame(
            reply, mark,
            [&](const Json::Value& v) {
                out = v;
                return true;
            },
            10000);
        return out;
    }
    // The callers pass type 1 for GB, 2 for GI and 3 for GD names.
    Json::Value variable(const char* name, int type)
    {
        return ask(0x560b, std::string(R"({"varName":")") + name + R"(","varType":)" + std::to_string(type) + "}",
                   0x560c)["varValue"];
    }

    PendantSession pendant;
};

TEST_F(VariableJobDaemon, RunsToItsEndAndPrintsItsText)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    const std::string file =
        "//DIR\n//JOB\n//NAME VARS\n//POS\n///NPOS 0,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
        "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
        "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
        std::string(kBody) + "END\n";
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/VARS.JBR"), file));
    launchUntilStarted();
    ASSERT_TRUE(pendant.connect(30000));
    size_t mark = pendant.count();
    runJobToItsEnd(pendant, "VARS", mark);
    if (HasFatalFailure()) return;

    // Printed texts arrive as 0x2b05 with code 0x166f; a 0x2b03 frame of whatever code counts as
    // an error.
    std::vector<std::string> shown;
    std::vector<int> errors;
    const std::vector<Frame> all = pendant.frames();
    for (size_t i = mark; i < all.size(); ++i) {
        const Json::Value m = parse(all[i].data);
        if (all[i].command == 0x2b05 && m["code"].asInt() == 0x166f) shown.push_back(m["data"].asString());
        if (all[i].command == 0x2b03) errors.push_back(m["code"].asInt());
    }
    EXPECT_EQ(shown, std::vector<std::string>{"I=1 D=3.00"}) << logSinceLaunch();
    EXPECT_TRUE(errors.empty()) << logSinceLaunch();

    EXPECT_EQ(variable("GI020", 2), Json::Value(5));
    EXPECT_EQ(variable("GB020", 1), Json::Value(true));
    const double clock = variable("GD021", 3).asDouble();
    // The clock runs across a 0.5 timer: the lower bound leaves a little tolerance, the upper one
    // room for a slow machine.
    EXPECT_GE(clock, 0.45);
    EXPECT_LT(clock, 2.0);
    EXPECT_EQ(testsupport::readFile(path("job/R1/VARS.JBR")), file);
}

}  // namespace
