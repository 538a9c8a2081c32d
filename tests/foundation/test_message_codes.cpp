/*
 * Reads message_codes.h from the source tree as text and checks the constants it finds there
 * against the compiled message table and against each other.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "foundation/messages/message_table.h"
#include "source_paths.h"

// The names are read from the header itself, so that a name added later is checked too.
TEST(MessageCodes, EveryNamedCodeIsAMessageOfTheTableAndHasOneName)
{
    std::ifstream in(std::string(ROBOT_SOURCE_DIR) + "/src/foundation/messages/message_codes.h");
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    const std::string header = text.str();
    // Matches only this exact spacing and hexadecimal values; a constant written otherwise goes
    // unchecked.
    const std::regex line(R"(constexpr int (MSG_\w+) = (0x[0-9A-Fa-f]+);)");
    std::map<int, std::string> names;
    for (std::sregex_iterator it(header.begin(), header.end(), line), end; it != end; ++it) {
        const std::string name = (*it)[1];
        const int code = std::stoi((*it)[2], nullptr, 16);
        EXPECT_NE(findMessageEntry(code), nullptr) << name;
        const auto [other, fresh] = names.emplace(code, name);
        EXPECT_TRUE(fresh) << name << " and " << other->second;
    }
    // Fails when the pattern stops matching, since the loop would then pass with nothing checked.
    EXPECT_GT(names.size(), 100u);
}
