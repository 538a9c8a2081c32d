// READCOMM: its checks, the wait for a position list from the Modbus slave (a fake queue that
// hands out lists after a number of polls), the count variable written before the positions,
// position numbers that run past the defined names or past 999, a stop while waiting, the
// background form and the text channel that is not there.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "foundation/messages/message_codes.h"
#include "interpreter/readcomm_run.h"
#include "job_fixture.h"
#include "jobs/background_programs.h"
#include "jobs/controller.h"
#include "robot/remote_hooks.h"

using namespace testsupport;

namespace {

constexpr int MSG_WAITING = 0x1602;

using Position = std::array<double, 14>;
using PositionList = std::vector<Position>;

// A Cartesian position whose axis values start at first.
Position position(double first)
{
    Position p{};
    p[0] = 1;
    p[1] = 1;
    for (int i = 0; i < 6; ++i) p[static_cast<size_t>(7 + i)] = first + i;
    return p;
}

PositionList positions(int n, double first = 100)
{
    PositionList out;
    for (int k = 0; k < n; ++k) out.push_back(position(first + 10 * k));
    return out;
}

// The Modbus slave's queue of received lists: a list is handed out only from the given poll on.
class FakeModbusQueue : public IRemoteHooks {
public:
    FakeModbusQueue() { installRemoteHooks(this); }
    ~FakeModbusQueue() override { installRemoteHooks(nullptr); }
    FakeModbusQueue(const FakeModbusQueue&) = delete;
    FakeModbusQueue& operator=(const FakeModbusQueue&) = delete;

    bool popCommPosVec(PositionList& out) override
    {
        ++polls;
        if (onPoll) onPoll(polls);
        if (lists.empty() || polls < firstTaken) return false;
        out = lists.front();
        lists.pop_front();
        return true;
    }

    std::deque<PositionList> lists;
    int firstTaken = 1;
    int polls = 0;
    std::function<void(int)> onPoll;
};

// The count variable of the lines below.
VarValue& countVariable() { return Controller::getInstance()->getGlobalVarSlot(VarName("GI005")); }
double countValue() { return countVariable().toDouble(); }

const char kReadCommPositions[] =
    "P010 = 0,0,0,0,0,0,0,1,2,3,4,5,6,0\n"
    "P011 = 0,0,0,0,0,0,0,1,2,3,4,5,6,0\n"
    "P012 = 0,0,0,0,0,0,0,1,2,3,4,5,6,0\n";

class ReadCommRuns : public JobFixture {
protected:
    void SetUp() override
    {
        JobFixture::SetUp();
        countVariable().assignDouble(-1);
        host.globals["G998"] = std::vector<double>(14, 0.0);
        host.globals["G999"] = std::vector<double>(14, 0.0);
    }
    void TearDown() override { countVariable().assignDouble(0); }

    // The job of the lines, pre-checked; its first entry run once.
    std::shared_ptr<JobRun> runFirst(const std::string& body)
    {
        writeJob("main", body, kReadCommPositions);
        auto run = open("main");
        EXPECT_TRUE(interp::preCheckRunList(*run)) << ::testing::PrintToString(codes());
        run->curEntry_ = 0;
        run->current()->run(1, *run);
        return run;
    }
    static std::vector<double> axes(const JobRun& run, const std::string& name)
    {
        const PositionValues& v = run.positionVars_.at(name);
        return {v.begin() + 7, v.begin() + 13};
    }
    static std::vector<double> axes(const Position& p) { return {p.begin() + 7, p.begin() + 13}; }

    FakeModbusQueue queue;
};

struct ReadCommCase {
    const char* name;  // of the test
    const char* line;
    int runMode;  // 0 job, 2 global background program
    std::vector<int> codes;
};

const ReadCommCase kReadCommChecks[] = {
    {"DefinedInTheJob", "READCOMM ID = 1 MODBUS TO P010 GI005\n", 0, {}},
    {"AGlobalPosition", "READCOMM ID = 1 MODBUS TO G998 I001\n", 0, {}},
    {"CountVariableUnknown", "READCOMM ID = 1 MODBUS TO P010 GI000\n", 0, {MSG_UNKNOWN_VARIABLE}},
    {"CountVariableUnknownBackground", "READCOMM ID = 1 MODBUS TO P010 GI000\n", 2, {MSG_BACKGROUND_UNKNOWN_VARIABLE}},
    {"FirstPositionUndefined", "READCOMM ID = 1 EHTERNET TO P020 GI005\n", 0, {MSG_VARIABLE_UNDEFINED}},
    {"FirstPositionUndefinedBackground",
     "READCOMM ID = 1 MODBUS TO G100 GI005\n",
     2,
     {MSG_BACKGROUND_VARIABLE_UNDEFINED}},
    // The first failure is the only one reported.
    {"BothWrong", "READCOMM ID = 1 MODBUS TO P020 GI000\n", 0, {MSG_UNKNOWN_VARIABLE}},
};

class ReadCommChecks : public ReadCommRuns, public ::testing::WithParamInterface<ReadCommCase> {};

}  // namespace

TEST_P(ReadCommChecks, PreCheck)
{
    const ReadCommCase& c = GetParam();
    writeJob("main", c.line, kReadCommPositions);
    auto run = std::make_shared<JobRun>(1, ".JBR", c.runMode);
    ASSERT_TRUE(run->openJob("main"));
    ASSERT_EQ(run->runSize(), 1);
    EXPECT_EQ(run->entry(0)->check(1, *run), c.codes.empty());
    EXPECT_EQ(codes(), c.codes);
    // A refused job line is shown; a background program shows none.
    const bool shown = !c.codes.empty() && c.runMode == 0;
    EXPECT_EQ(host.shownLines, shown ? std::vector<std::string>{"main:1"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Lines, ReadCommChecks, ::testing::ValuesIn(kReadCommChecks),
                         [](const ::testing::TestParamInfo<ReadCommCase>& info) { return info.param.name; });

TEST_F(ReadCommRuns, WaitsAnnouncedOnceForTheListThenStoresItAndGoesOn)
{
    queue.lists.push_back(positions(2));
    queue.firstTaken = 4;
    auto run = runFirst("READCOMM ID = 1 MODBUS TO P010 GI005\n");
    EXPECT_EQ(queue.polls, 4);
    EXPECT_EQ(codes(), std::vector<int>{MSG_WAITING});
    EXPECT_EQ(countValue(), 2);
    EXPECT_EQ(axes(*run, "P010"), axes(position(100)));
    EXPECT_EQ(axes(*run, "P011"), axes(position(110)));
    EXPECT_EQ(run->positionVars_.at("P011")[0], 1);
    EXPECT_EQ(axes(*run, "P012"), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(run->curEntry_.load(), 1);
    EXPECT_EQ(host.reports(), (std::vector<DoneReport>{DoneReport{false, 1}}));
    EXPECT_FALSE(host.rs.quitJob.load());
}

TEST_F(ReadCommRuns, ListsAreTakenOldestFirstAndAnEmptyOneStoresZero)
{
    queue.lists = {positions(1, 7), PositionList{}};
    writeJob("main", "READCOMM ID = 1 MODBUS TO P012 I003\nREADCOMM ID = 1 MODBUS TO P010 GI005\n", kReadCommPositions);
    auto run = open("main");
    ASSERT_TRUE(interp::preCheckRunList(*run));
    run->curEntry_ = 0;
    run->current()->run(1, *run);
    run->current()->run(1, *run);
    VarName local;
    ASSERT_TRUE(local.parse("I003"));
    EXPECT_EQ(run->localVar(local).toDouble(), 1);
    EXPECT_EQ(axes(*run, "P012"), axes(position(7)));
    EXPECT_EQ(countValue(), 0);
    EXPECT_EQ(axes(*run, "P010"), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(run->curEntry_.load(), 2);
    EXPECT_TRUE(codes().empty());
}

// The count of the whole list is written first: a list longer than the names fails at the
// first missing one, after the names before it were written.
TEST_F(ReadCommRuns, PositionsBeyondTheDefinedNamesFailAfterTheCount)
{
    struct Case {
        const char* line;
        int count;
        const char* missing;
    };
    const Case cases[] = {
        {"READCOMM ID = 1 MODBUS TO P011 GI005\n", 3, "P013"},
        // Number 1000 names no position.
        {"READCOMM ID = 1 MODBUS TO G998 GI005\n", 3, "G1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        host.rs.quitJob = false;
        host.shownLines.clear();
        host.globals["G1000"] = std::vector<double>(14, 0.0);
        const size_t before = pendant.messages().size();
        queue.lists.push_back(positions(c.count));
        auto run = runFirst(c.line);
        EXPECT_EQ(countValue(), c.count);
        const auto sent = pendant.messages();
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().record.code, MSG_VARIABLE_UNDEFINED);
        EXPECT_NE(sent.back().record.text.find(c.missing), std::string::npos) << sent.back().record.text;
        EXPECT_TRUE(host.rs.quitJob.load());
        EXPECT_EQ(run->curEntry_.load(), 0);
        EXPECT_EQ(host.shownLines, std::vector<std::string>{"main:1"});
    }
    EXPECT_EQ(std::vector<double>(host.globals["G998"].begin() + 7, host.globals["G998"].begin() + 13),
              axes(position(100)));
    EXPECT_EQ(std::vector<double>(host.globals["G999"].begin() + 7, host.globals["G999"].begin() + 13),
              axes(position(110)));
    EXPECT_EQ(host.globals["G1000"], std::vector<double>(14, 0.0));
    EXPECT_TRUE(host.reports().empty());
}

// A stop while the list has not come: nothing stored, the line not left, no list taken later.
TEST_F(ReadCommRuns, AStopWhileWaitingLeavesTheLineUnfinished)
{
    queue.lists.push_back(positions(2));
    queue.firstTaken = 1000;
    queue.onPoll = [this](int polls) {
        if (polls == 3) host.cancel = true;
    };
    auto run = runFirst("READCOMM ID = 1 MODBUS TO P010 GI005\n");
    EXPECT_EQ(queue.polls, 3);
    EXPECT_EQ(queue.lists.size(), 1u);
    EXPECT_EQ(countValue(), -1);
    EXPECT_EQ(axes(*run, "P010"), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(run->curEntry_.load(), 0);
    EXPECT_FALSE(host.rs.quitJob.load());
    EXPECT_TRUE(host.reports().empty());
}

TEST_F(ReadCommRuns, AHeldRunDoesNothing)
{
    queue.lists.push_back(positions(1));
    host.rs.speedAdjusting = true;
    auto run = runFirst("READCOMM ID = 1 MODBUS TO P010 GI005\n");
    EXPECT_EQ(queue.polls, 0);
    EXPECT_EQ(run->curEntry_.load(), 0);
    EXPECT_EQ(host.blocks.load(), 1);
    host.rs.speedAdjusting = false;
}

// The text message channels are not there: the job goes on, nothing is stored.
TEST_F(ReadCommRuns, TheTextChannelStoresNothingAndGoesOn)
{
    queue.lists.push_back(positions(1));
    auto run = runFirst("READCOMM ID = 2 EHTERNET TO P010 GI005\n");
    EXPECT_EQ(queue.polls, 0);
    EXPECT_EQ(countValue(), -1);
    EXPECT_EQ(axes(*run, "P010"), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(run->curEntry_.load(), 1);
    EXPECT_EQ(host.reports(), (std::vector<DoneReport>{DoneReport{false, 1}}));
    EXPECT_TRUE(codes().empty());
}

namespace {

class ReadCommBackground : public ReadCommRuns {
protected:
    std::shared_ptr<JobRun> load(const std::string& body, bool global)
    {
        const std::string suffix = global ? ".JBPG" : ".JBP";
        writeJob("bg", body, kReadCommPositions, suffix);
        auto run = open("bg", suffix, global ? 2 : 1);
        EXPECT_TRUE(interp::checkPthreadRunList(*run)) << ::testing::PrintToString(codes());
        run->curEntry_ = 0;
        return run;
    }
};

}  // namespace

TEST_F(ReadCommBackground, StoresWithoutLineReportsAndFailsWithTheBackgroundText)
{
    queue.lists = {positions(2), positions(4)};
    queue.firstTaken = 2;
    auto run = load("READCOMM ID = 1 MODBUS TO P011 GI005\n", true);
    run->entry(0)->pthreadRun(1, *run);
    EXPECT_EQ(codes(), std::vector<int>{MSG_WAITING});
    EXPECT_EQ(countValue(), 2);
    EXPECT_EQ(axes(*run, "P012"), axes(position(110)));
    EXPECT_EQ(run->curEntry_.load(), 1);
    EXPECT_TRUE(host.reports().empty());
    EXPECT_EQ(host.blocks.load(), 0);

    // Too long for the names: the job is quit and the global program ends itself.
    run->curEntry_ = 0;
    run->entry(0)->pthreadRun(1, *run);
    EXPECT_EQ(countValue(), 4);
    EXPECT_EQ(codes(), (std::vector<int>{MSG_WAITING, MSG_BACKGROUND_VARIABLE_UNDEFINED}));
    EXPECT_TRUE(host.rs.quitJob.load());
    EXPECT_TRUE(run->stopFlag_.load());
    EXPECT_EQ(run->curEntry_.load(), 0);
    EXPECT_TRUE(host.shownLines.empty());
}

TEST_F(ReadCommBackground, AStopWhileWaitingEndsTheProgramInPlace)
{
    queue.firstTaken = 1000;
    auto run = load("READCOMM ID = 1 MODBUS TO P010 GI005\nSETINT GI005 = 9\n", false);
    queue.onPoll = [&run](int polls) {
        if (polls == 2) run->stopFlag_ = true;
    };
    // The robot's own stop concerns the job only.
    host.cancel = true;
    interp::jobPthreadRun(run);
    EXPECT_EQ(queue.polls, 2);
    EXPECT_EQ(countValue(), -1);
    EXPECT_EQ(run->curEntry_.load(), 0);
}
