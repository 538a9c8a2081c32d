// The presets of a family prefix in preset/robot.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/config/preset_list.h"
#include "temp_dir.h"

namespace {

std::vector<std::string> listed(const std::string& prefix, int& count)
{
    // The existing entry shows that names are appended. If the call replaced the list, the erase
    // below would drop a found name instead.
    std::vector<std::string> names{"kept"};
    count = getPresetRobotFileList(names, prefix);
    names.erase(names.begin());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PresetList, ThePrefixAndTheCharacterAfterItAreCut)
{
    testsupport::TempDir dir(true);
    // Starts at -1, so the 0 expected below must come from the call.
    int count = -1;
    EXPECT_TRUE(listed("R", count).empty());
    EXPECT_EQ(count, 0);

    ::mkdir("preset", 0755);
    ::mkdir(ROBOT_PRESET_DIR, 0755);
    for (const char* name : {"R_a.json", "RB.json", ".hidden", "1R_x", "S_b"})
        ASSERT_TRUE(testsupport::writeFile(std::string(ROBOT_PRESET_DIR) + "/" + name, "{}"));
    EXPECT_EQ(listed("R", count), (std::vector<std::string>{".json", "a.json"}));
    EXPECT_EQ(count, 2);
    // An empty prefix still cuts one character: "S_b" gives "_b". ".hidden" and "1R_x" stay out
    // even here.
    EXPECT_EQ(listed("", count), (std::vector<std::string>{"B.json", "_a.json", "_b"}));
    EXPECT_EQ(count, 3);
    // The name ends with the prefix, so nothing is left to cut and the entry is empty.
    EXPECT_EQ(listed("R_a.json", count), (std::vector<std::string>{""}));
}

}  // namespace
