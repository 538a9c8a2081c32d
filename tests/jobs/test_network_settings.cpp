// The address check of the pendant's network settings.
#include <gtest/gtest.h>

#include "../upgrade/message_recorder.h"
#include "jobs/controller.h"

namespace {

TEST(CheckIpAddress, FourDecimalPartsOnlyAndLeadingZerosAreReported)
{
    const struct {
        const char* text;
        bool ok;
        bool message;
    } cases[] = {
        {"192.168.1.10", true, false}, {"0.0.0.0", true, false},    {"255.255.255.255", true, false},
        {"01.2.3.4", false, true},     {"1.2.3.00", false, true},   {"1.2.3", false, false},
        {"1.2.3.4.5", false, false},   {"256.1.1.1", false, false}, {"10.0.0.5\nup x", false, false},
        {" 1.2.3.4", false, false},    {"1.2.3.4 ", false, false},  {"", false, false},
        {"1..2.3", false, false},      {"0x1.2.3.4", false, false}, {"1.2.3.-4", false, false},
    };
    for (const auto& c : cases) {
        // A new recorder for each case keeps earlier codes out of the comparison.
        MessageRecorder pendant;
        EXPECT_EQ(checkIpAddress(c.text), c.ok) << c.text;
        EXPECT_EQ(pendant.codes(), c.message ? std::vector<int>{0x1031} : std::vector<int>{}) << c.text;
    }
}

}  // namespace
