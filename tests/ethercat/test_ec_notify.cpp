#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ethercat/ec_notify.h"
#include "test_ec_support.h"

namespace {

using ectest::countLog;
using ectest::takeLog;

class Notify : public ::testing::Test {
protected:
    Notify()
    {
        ecatOpenLogContext("");
        ecatSetLogCallback(&ectest::recordLog);
        takeLog();
    }
    ~Notify() override
    {
        ecatSetLogCallback(nullptr);
        ecatCloseLogContext();
    }
    uint32_t send(NotificationHandler& h, uint32_t code, const void* data = nullptr, uint32_t size = 0)
    {
        ecat::NotifyParams p;
        p.context = &h;
        p.data = data;
        p.size = size;
        return ecatNotifyCallback(code, p);
    }
};

TEST_F(Notify, CallbackAnswersForMissingHandlerAndApplicationCodes)
{
    NotificationHandler h(nullptr, 1);
    ecat::NotifyParams none;
    EXPECT_EQ(ecatNotifyCallback(ecat::NOTIFY_STATECHANGED, none), ecat::ERR_INVALID_PARAM);
    EXPECT_EQ(send(h, 0x80001), ecat::ERR_ERROR);
    EXPECT_EQ(send(h, 0x8FFFF), ecat::ERR_ERROR);
    EXPECT_EQ(send(h, ecat::NOTIFY_ETH_LINK_CONNECTED), ecat::RES_OK);
}

TEST_F(Notify, OperationalFlagFollowsStateAndDeviceNotifications)
{
    NotificationHandler h(nullptr, 1);
    EXPECT_FALSE(h.allSlavesOperational());
    ecat::StateChangeNotify toSafeop{ecat::STATE_PREOP, ecat::STATE_SAFEOP};
    send(h, ecat::NOTIFY_STATECHANGED, &toSafeop, sizeof toSafeop);
    EXPECT_FALSE(h.allSlavesOperational());
    ecat::StateChangeNotify toOp{ecat::STATE_SAFEOP, ecat::STATE_OP};
    send(h, ecat::NOTIFY_STATECHANGED, &toOp, sizeof toOp);
    EXPECT_TRUE(h.allSlavesOperational());
    send(h, ecat::NOTIFY_NOT_ALL_DEVICES_OPERATIONAL);
    EXPECT_FALSE(h.allSlavesOperational());
    send(h, ecat::NOTIFY_ALL_DEVICES_OPERATIONAL);
    EXPECT_TRUE(h.allSlavesOperational());
}

// Informational lines need a verbosity; error lines are always written and forwarded.
TEST_F(Notify, VerbosityZeroKeepsOnlyErrorLines)
{
    for (int verbosity : {0, 1}) {
        SCOPED_TRACE(verbosity);
        NotificationHandler h(nullptr, verbosity);
        const uint64_t messages = ecatLogMessageCount();
        ecat::StateChangeNotify toOp{ecat::STATE_SAFEOP, ecat::STATE_OP};
        send(h, ecat::NOTIFY_STATECHANGED, &toOp, sizeof toOp);
        EXPECT_EQ(ecatLogMessageCount() - messages, verbosity ? 1u : 0u);
        ecat::ScanStatusNotify failed{ecat::ERR_TIMEOUT, 0};
        send(h, ecat::NOTIFY_SB_STATUS, &failed, sizeof failed);
        const std::vector<ectest::LogLine> log = takeLog();
        EXPECT_EQ(countLog(log, "Scan Bus returned with error"), 1u);
        EXPECT_EQ(countLog(log, "Master state changed"), 0u);  // message log only
    }
}

// Each throttled kind is logged once per 5 s window, but every one is counted.
TEST_F(Notify, RepeatedNotificationsAreThrottled)
{
    NotificationHandler h(nullptr, 1);
    struct Case {
        uint32_t code;
        NotificationHandler::Throttled kind;
        const char* text;
    };
    const std::vector<Case> cases = {
        {ecat::NOTIFY_ETH_LINK_NOT_CONNECTED, NotificationHandler::THR_LINK, "Ethernet cable not connected"},
        {ecat::NOTIFY_STATUS_SLAVE_ERROR, NotificationHandler::THR_SLAVE_ERROR, "At least one slave in error status"},
        {ecat::NOTIFY_NOT_ALL_DEVICES_OPERATIONAL, NotificationHandler::THR_NOT_ALL_OP,
         "Not all EtherCAT slave devices in operational state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (int i = 0; i < 3; ++i) send(h, c.code);
        EXPECT_EQ(countLog(takeLog(), c.text), 1u);
        EXPECT_EQ(h.repeatCount(c.kind), 3u);
    }
}

TEST_F(Notify, FullJobRingDropsTheTwentiethMismatch)
{
    NotificationHandler h(nullptr, 1);
    ecat::MismatchNotify m;
    m.prevAutoIncAddress = 1;
    for (int i = 0; i < 20; ++i) send(h, ecat::NOTIFY_SB_MISMATCH, &m, sizeof m);
    const std::vector<ectest::LogLine> log = takeLog();
    EXPECT_EQ(countLog(log, "ERROR: Unable to enqueue"), 1u);
    EXPECT_TRUE(ProcessNotificationJobs(&h));
    EXPECT_EQ(countLog(takeLog(), "Scan bus mismatch for the first slave on the bus!"), 19u);
    EXPECT_FALSE(ProcessNotificationJobs(&h));
    // Room again after the ring was worked off.
    EXPECT_TRUE(h.enqueueJob(ecat::NOTIFY_SB_MISMATCH, &m, sizeof m));
}

// A scan that finds an unexpected slave: the mismatch is reported from the master task
// and the slave is blocked, unless the mismatch lies at the first slave.
TEST_F(Notify, UnexpectedSlaveIsBlockedButNotTheFirst)
{
    struct Case {
        const char* name;
        size_t insertAt;
        bool blocked;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"extra slave behind the first", 1, true, "Slave mismatch after"},
        {"extra slave in front", 0, false, "Scan bus mismatch for the first slave on the bus!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ectest::AppBus bus({ecattest::drive(1001), ecattest::drive(1002)});
        ASSERT_TRUE(bus.ok);
        bus.bus.insertBusSlave(c.insertAt, ecattest::ioModule(0));
        NotificationHandler h(&bus.bus, 1);
        uint32_t id = 0;
        ASSERT_EQ(bus.bus.registerClient(&ecatNotifyCallback, &h, id), ecat::RES_OK);
        EXPECT_EQ(bus.bus.scanBus(1000), ecat::ERR_BUS_CONFIG_MISMATCH);
        EXPECT_TRUE(ProcessNotificationJobs(&h));
        EXPECT_EQ(h.slaveBlocked(), c.blocked);
        const std::vector<ectest::LogLine> log = takeLog();
        EXPECT_EQ(countLog(log, c.text), 1u);
        EXPECT_EQ(countLog(log, "Cannot block unexpected bus slave"), 0u);
        bus.bus.unregisterClient(id);
    }
}

}  // namespace
