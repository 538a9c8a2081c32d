#include <gtest/gtest.h>

#include <sys/stat.h>

#include <json/value.h>

#include <string>
#include <vector>

#include <semaphore.h>

#include <chrono>
#include <thread>

#include "../ethercat/ec_log_capture.h"
#include "../platform/test_ecat_support.h"
#include "ethercat/ec_app.h"
#include "ethercat/ec_master_start.h"
#include "ethercat/eni_choice.h"
#include "ethercat/slave_manager.h"
#include "foundation/config/json_file.h"
#include "foundation/controller_state.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "motion/contrast_id.h"

namespace {

struct PendantRecorder : PendantPort {
    struct Sent {
        int code;
        bool keep;
    };
    std::vector<Sent> sent;
    void sendMsgToTeachBox(const MessageRecord& record, bool keep) override { sent.push_back({record.code, keep}); }
    void pushSendCmd(int, uint16_t, const char*, bool) override {}
    void pushRecvCmd(int, int, const char*, bool) override {}
    bool isConnected() override { return true; }
    void restartLink(int) override {}
    void deadmanOffHandle() override {}
    void giveSemForJog(void*) override {}
};

const BusSlaveId kDrive{0x748, 0x0};  // DYNATRON_SERVO_R
const BusSlaveId kUnknown{0x1234, 0x5678};
const char* const kR = "DYNATRON_SERVO_R";

std::vector<std::string> savedTypes()
{
    Json::Value root;
    std::vector<std::string> out;
    if (jsonutil::readJsonFile("config/controller.json", root) <= 0) return out;
    for (const Json::Value& t : root["slave"]["type"]) out.push_back(t.asString());
    return out;
}

class ContrastIdTest : public ::testing::Test {
protected:
    ContrastIdTest() : m_dir(true)
    {
        ::mkdir("config", 0755);
        installPendantPort(&m_pendant);
        StartupStatus::get().resetToDefaults();
        ecatSetFailurePauseMs(0);  // a failed bus start would pause 5 s
    }
    ~ContrastIdTest() override
    {
        ecatSetFailurePauseMs(5000);
        installPendantPort(nullptr);
        SlaveManager::getInstance()->setSlaveTypeVec_Ec({});
        StartupStatus::get().resetToDefaults();
    }
    std::vector<int> sentCodes() const
    {
        std::vector<int> codes;
        for (const auto& s : m_pendant.sent) codes.push_back(s.code);
        return codes;
    }

    testsupport::TempDir m_dir;
    ectest::LogCapture m_log;
    PendantRecorder m_pendant;
};

TEST_F(ContrastIdTest, AnswersAndReportsByHowTheBusDiffers)
{
    struct Case {
        const char* name;
        std::vector<std::string> configured;
        BusSlaveIdList bus;
        int result;
        std::vector<int> sent;
        std::vector<std::string> saved;  // slave types in config/controller.json afterwards
        int alarm;  // start-up alarm code afterwards
        std::vector<std::string> manager;  // the slave manager's slaves afterwards
    };
    const Case cases[] = {
        {"same bus", {kR, kR}, {kDrive, kDrive}, 0, {}, {"SAVED"}, 0, {kR, kR}},
        {"nothing configured, nothing found", {}, {}, 0, {}, {"SAVED"}, 0, {}},
        {"one more known drive", {kR}, {kDrive, kDrive}, -1, {0x2014}, {kR, kR}, 0, {kR, kR}},
        {"one drive less", {kR, kR}, {kDrive}, -1, {0x2014}, {kR}, 0, {kR}},
        {"unknown slave", {kR}, {kDrive, kUnknown}, -1, {0x2014, 0x2015}, {"SAVED"}, 0x2015, {kR}},
        // Nothing identified must not wipe what the next start relies on.
        {"empty bus", {kR, kR}, {}, -1, {0x2014}, {"SAVED"}, 0, {}},
        {"unreadable identities", {kR}, {{0, 0}, {0, 0}}, -1, {0x2014}, {"SAVED"}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saveSlaveTypeToFile({"SAVED"});
        ASSERT_EQ(savedTypes(), std::vector<std::string>{"SAVED"});
        StartupStatus::get().resetToDefaults();
        m_pendant.sent.clear();
        SlaveManager* sm = SlaveManager::getInstance();
        ASSERT_TRUE(sm->setSlaveTypeVec_Ec(c.configured));

        EXPECT_EQ(ContrastID(c.bus), c.result);
        EXPECT_EQ(sentCodes(), c.sent);
        for (const auto& s : m_pendant.sent) EXPECT_FALSE(s.keep);
        EXPECT_EQ(savedTypes(), c.saved);
        EXPECT_EQ(StartupStatus::get().startupErrorMsg().code, c.alarm);
        EXPECT_EQ(sm->getSlaveInfoNames(), c.manager);
    }
}

TEST_F(ContrastIdTest, LogsTheCheckAndTheMessages)
{
    SlaveManager::getInstance()->setSlaveTypeVec_Ec({kR});
    EXPECT_EQ(ContrastID({kDrive}), 0);
    EXPECT_TRUE(m_log.contains("I/EcStart    开始对比ID\r\n"));

    EXPECT_EQ(ContrastID({kDrive, kUnknown}), -1);
    const std::string text = m_log.text();
    size_t starts = 0;
    for (size_t p = text.find("开始对比ID"); p != std::string::npos; p = text.find("开始对比ID", p + 1)) ++starts;
    EXPECT_EQ(starts, 2u);
    EXPECT_NE(text.find("W/EcStart    " + MessageRecord(0x2014, 0).text), std::string::npos);
    EXPECT_NE(text.find("E/EcStart    " + MessageRecord(0x2015, 0).text), std::string::npos);
    EXPECT_EQ(StartupStatus::get().startupErrorMsg().text, MessageRecord(0x2015, 0).text);
}

// The check as the master start uses it: a bus with one drive more than configured is
// refused, its slave set recorded, and the retry with the ENI of that set reaches OP. The
// ENI of the configured set differs from the bus, so the scan already fails (progress 6);
// the second run, with the slave types cleared, takes the folder's prepared file, which fits
// the bus, and its check against the empty set stops at progress 7; the third run uses the
// file generated for the recorded set.
TEST_F(ContrastIdTest, BusStartRetriesWithTheSlavesFound)
{
    ::mkdir("eni", 0755);
    auto eniName = [](const std::vector<std::string>& types) {
        SlaveManager tmp;
        EXPECT_TRUE(tmp.setSlaveTypeVec_Ec(types));
        return tmp.getEniFileName(1);
    };
    const std::vector<ecat::EniSlave> one = {ecattest::drive(1001)};
    const std::vector<ecat::EniSlave> two = {ecattest::drive(1001), ecattest::drive(1002)};
    // The configured set's file beside the folder: the folder's order cannot hand it out again.
    testsupport::writeFile(eniName({kR}), ecat::eniText(ecattest::config(one)));
    testsupport::writeFile("eni/" + eniName({kR, kR}), ecat::eniText(ecattest::config(two)));
    saveSlaveTypeToFile({kR});

    ecat::SimBus bus;
    bus.setBusLayout(two);
    ControllerState::get().m_controlCycleMs = 1;
    StartupStatus::get().slaveTypeNames = {kR};
    setEcStartResultCallback(&ecStartResultCallback);
    ecatSetIdCompareCallback(&ContrastID);
    ecatUseMaster(&bus);
    setEcStartWaitMs(20000);
    resetEniFileChoice();
    ecatRunFlag = 1;
    ecatOpenLogContext("");

    m_pendant.sent.clear();
    EXPECT_EQ(startEcMaster(), 0);
    const std::string r = " EcMaster finish. result = ";
    EXPECT_TRUE(m_log.contains("1st start" + r + "6"));
    EXPECT_TRUE(m_log.contains("2nd start" + r + "7"));
    EXPECT_TRUE(m_log.contains("3nd start" + r + "14"));
    // Each refusing check tells only that the slave set changed.
    EXPECT_EQ(sentCodes(), (std::vector<int>{0x2014, 0x2014}));
    EXPECT_EQ(savedTypes(), (std::vector<std::string>{kR, kR}));
    SlaveManager* sm = SlaveManager::getInstance();
    ASSERT_EQ(sm->SlaveList.size(), 2u);
    EXPECT_FALSE(sm->SlaveList[1].isNullControlWord());

    ecatRunFlag = 0;
    for (int i = 0; i < 4000 && ecatMasterActive.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(ecatMasterActive.load());
    while (sem_trywait(ecStartSem()) == 0) {}
    ecatCloseLogContext();
    ecatUseMaster(nullptr);
    ecatSetIdCompareCallback(nullptr);
    ecatSetProgressCallback(nullptr);
}

}  // namespace
