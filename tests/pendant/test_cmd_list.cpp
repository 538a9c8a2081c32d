#include "pendant/cmd_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pendant/cmd_data.h"

namespace {

std::vector<int> drain(CmdList& lists, int list)
{
    std::vector<int> out;
    for (int guard = 0; guard < 1000 && lists.front(list) != nullptr; ++guard) {
        out.push_back(lists.front(list)->command);
        EXPECT_EQ(lists.pop(list), 0);
    }
    return out;
}

TEST(FrameLists, BackPushesComeOutInOrderAndAFrontPushFirst)
{
    CmdList lists;
    for (bool front : {false, true}) {
        SCOPED_TRACE(front);
        EXPECT_EQ(lists.push(0, "x", 1, 7, front), 0);
        ASSERT_NE(lists.front(0), nullptr);
        EXPECT_EQ(lists.front(0)->next, nullptr);
        EXPECT_EQ(drain(lists, 0), (std::vector<int>{7}));
    }
    lists.push(0, "a", 1, 1, false);
    lists.push(0, "b", 1, 2, false);
    lists.push(0, "c", 1, 3, true);
    lists.push(0, "d", 1, 4, false);
    EXPECT_EQ(lists.size(0), 4);
    EXPECT_EQ(lists.size(1), 0);
    EXPECT_EQ(drain(lists, 0), (std::vector<int>{3, 1, 2, 4}));
    // After the last pop the list takes new nodes as an empty one.
    EXPECT_EQ(lists.pop(0), 0);
    lists.push(0, "e", 1, 5, false);
    EXPECT_EQ(drain(lists, 0), (std::vector<int>{5}));
}

// The sender looks at a run of front nodes and frees each once written: a frame pushed to
// the front meanwhile stays queued, and the list's ends stay right.
TEST(FrameLists, ARunTakenFromTheFrontIsFreedNodeByNodeAroundAFrontPush)
{
    CmdList lists;
    for (int c = 1; c <= 3; ++c) lists.push(1, "x", 1, c, false);
    CmdNode* run[4] = {};
    ASSERT_EQ(lists.frontRun(1, run, 2), 2);
    EXPECT_EQ(run[0]->command, 1);
    EXPECT_EQ(run[1]->command, 2);
    lists.push(1, "y", 1, 9, true);
    EXPECT_EQ(lists.remove(1, run[0]), 0);
    EXPECT_EQ(lists.remove(1, run[1]), 0);
    EXPECT_EQ(lists.size(1), 2);
    CmdNode* absent = lists.front(1);
    ASSERT_NE(absent, nullptr);
    EXPECT_EQ(lists.remove(0, absent), 1);  // not on that list
    // The last node removed: pushes at the back still find the tail.
    ASSERT_EQ(lists.frontRun(1, run, 4), 2);
    EXPECT_EQ(lists.remove(1, run[1]), 0);
    lists.push(1, "z", 1, 5, false);
    EXPECT_EQ(drain(lists, 1), (std::vector<int>{9, 5}));
    EXPECT_EQ(lists.frontRun(1, run, 4), 0);
    EXPECT_EQ(lists.frontRun(2, run, 4), 0);
}

TEST(FrameLists, RefusesBadListsAndLengths)
{
    CmdList lists;
    EXPECT_EQ(lists.push(2, "x", 1, 1, false), 1);
    EXPECT_EQ(lists.push(-1, "x", 1, 1, false), 1);
    EXPECT_EQ(lists.push(0, "x", -1, 1, false), 1);
    EXPECT_EQ(lists.push(0, nullptr, 4, 1, false), 1);
    EXPECT_EQ(lists.pop(2), 1);
    EXPECT_EQ(lists.clear(2), 1);
    EXPECT_EQ(lists.size(0) + lists.size(1), 0);
    EXPECT_EQ(lists.push(0, nullptr, 0, 9, false), 0);
    EXPECT_EQ(lists.front(0)->length, 0);
}

TEST(FrameLists, NodesOwnACopyOfTheBytes)
{
    CmdList lists;
    {
        std::string data = "{\"robot\":1}";
        lists.push(1, data.data(), static_cast<int>(data.size()), 0x2001, false);
        data.assign(data.size(), '#');
    }
    CmdNode* node = lists.front(1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(std::string(node->data.get(), static_cast<size_t>(node->length)), "{\"robot\":1}");
    EXPECT_EQ(lists.clear(1), 0);
    EXPECT_EQ(lists.front(1), nullptr);
}

TEST(FrameLists, PushToSendListQueuesTheWholeEncodedFrame)
{
    CmdList lists;
    CmdData empty;
    EXPECT_EQ(empty.pushToSendList(false, lists), 1);  // nothing built yet
    CmdData record;
    record.PackData(0x2b04, 3, "abc");
    ASSERT_EQ(record.pushToSendList(false, lists), 0);
    CmdNode* node = lists.front(1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->command, 0x2b04);
    ASSERT_EQ(node->length, 13);
    EXPECT_EQ(0, std::memcmp(node->data.get(), record.frame, 13));
    EXPECT_EQ(lists.front(0), nullptr);
}

// Destruction frees every node of both lists (checked by the address sanitizer build).
TEST(FrameLists, DestructionFreesBothLists)
{
    auto lists = std::make_unique<CmdList>();
    for (int i = 0; i < 50; ++i) {
        lists->push(i % 2, "payload", 7, i, i % 3 == 0);
    }
    lists.reset();
    SUCCEED();
}

}  // namespace
