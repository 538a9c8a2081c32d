#pragma once
// Checks shared by the tests of the result-text functions of the status families.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

using StatusTextFn = const char* (*)(uint32_t);

// Each code of a family reads as its own result: a text that is not the generic one, that no
// other code of the family shares, and that differs from what the family it passes codes
// through would say of that code.
inline void expectOwnTexts(StatusTextFn text, const std::vector<uint32_t>& codes, StatusTextFn passedThrough)
{
    std::set<std::string> seen;
    for (uint32_t code : codes) {
        SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << code);
        const std::string t = text(code);
        EXPECT_FALSE(t.empty());
        EXPECT_NE(t.rfind("unknown result", 0), 0u) << t;
        EXPECT_TRUE(seen.insert(t).second) << "shared text: " << t;
        if (passedThrough) {
            EXPECT_NE(t, passedThrough(code));
        }
    }
}
