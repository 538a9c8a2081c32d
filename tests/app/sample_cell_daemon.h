#pragma once
// A daemon test on the sample cell with one pendant client: the seeded working directory,
// the start, and a request answered by one frame.
#include <json/json.h>

#include <cstdint>
#include <ios>
#include <string>

#include "robot_session.h"
#include "sample_cell.h"

namespace daemontest {

class SampleCellPendantTest : public DaemonTest {
protected:
    void SetUp() override
    {
        DaemonTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(samplecell::seed(m_root));
    }

    // Starts the daemon and connects the pendant.
    void start()
    {
        launchUntilStarted();
        ASSERT_TRUE(pendant.connect(30000));
    }

    // Sends the request and returns the data of the first frame of the answer code after it.
    Json::Value ask(uint16_t code, const std::string& data, uint16_t answer, int timeoutMs = 20000)
    {
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(code, data));
        Json::Value found;
        EXPECT_TRUE(pendant.waitFrame(
            answer, mark,
            [&](const Json::Value& v) {
                found = v;
                return true;
            },
            timeoutMs))
            << std::hex << code;
        return found;
    }

    PendantSession pendant;
};

}  // namespace daemontest
