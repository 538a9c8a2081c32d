#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ec_log_capture.h"
#include "ethercat/ec_app_port.h"
#include "ethercat/pd_mapping.h"
#include "ethercat/slave_manager.h"
#include "process_image.h"

namespace {

// Collects what the mapping prints to the master's log.
struct PrintPort : EcBusPort {
    std::vector<std::string> lines;
    int busSlaveCount() override { return 0; }
    int cfgSlaveCount() override { return 0; }
    uint16_t slaveState(uint32_t) override { return 0; }
    void printText(const char* text) override { lines.push_back(text); }
};

enum Dir { OUT, IN };

struct Entry {
    Dir dir;
    uint16_t index;
    uint16_t sub;
    size_t offset;  // byte in the image of its direction
};

// count bit entries index:first.. at byte offset (eight to a byte).
std::vector<Entry> bitEntries(Dir dir, uint16_t index, uint16_t first, int count, size_t offset)
{
    std::vector<Entry> out;
    for (int i = 0; i < count; ++i)
        out.push_back({dir, index, static_cast<uint16_t>(first + i), offset + static_cast<size_t>(i / 8)});
    return out;
}

std::vector<Entry> join(std::initializer_list<std::vector<Entry>> parts)
{
    std::vector<Entry> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class PdMapping : public ::testing::Test {
protected:
    PdMapping() : m_dir(true) { installEcBusPort(&m_port); }
    ~PdMapping() override { installEcBusPort(nullptr); }

    void configure(const std::vector<std::string>& types) { ASSERT_TRUE(m_sm.setSlaveTypeVec_Ec(types)); }

    void feed(int slave, const Entry& e)
    {
        if (e.dir == OUT)
            m_sm.findSlaveOutCmd(slave, e.index, e.sub, m_out.at<uint8_t>(e.offset));
        else
            m_sm.findSlaveInCmd(slave, e.index, e.sub, m_in.at<uint8_t>(e.offset));
    }
    // As the start-up calls it: all outputs first, then all inputs, each in table order.
    void feedAll(int slave, const std::vector<Entry>& entries)
    {
        for (const Entry& e : entries)
            if (e.dir == OUT) feed(slave, e);
        for (const Entry& e : entries)
            if (e.dir == IN) feed(slave, e);
    }

    // "out+N" / "in+N" for a pointer into one of the images.
    std::string where(const void* p) const
    {
        const auto* b = static_cast<const uint8_t*>(p);
        const uint8_t* out = m_out.bytes().data();
        const uint8_t* in = m_in.bytes().data();
        if (b >= out && b < out + m_out.bytes().size()) return "out+" + std::to_string(b - out);
        if (b >= in && b < in + m_in.bytes().size()) return "in+" + std::to_string(b - in);
        return "elsewhere";
    }
    // Same for the number a log line shows.
    std::string whereNumber(long n) const
    {
        for (const auto* img : {&m_out, &m_in}) {
            const uint8_t* base = img->bytes().data();
            for (size_t i = 0; i < img->bytes().size(); ++i)
                if (static_cast<int>(reinterpret_cast<uintptr_t>(base + i)) == static_cast<int>(n))
                    return (img == &m_out ? "out+" : "in+") + std::to_string(i);
        }
        return "elsewhere";
    }

    // Every variable of handle h that the mapping can fill and that is present.
    std::map<std::string, std::string> bound(size_t h) const
    {
        const Slave::SlaveBase& s = m_sm.SlaveList.at(h);
        std::map<std::string, std::string> m;
        auto one = [&](const char* name, const void* p) {
            if (p) m[name] = where(p);
        };
        auto list = [&](const std::string& name, const auto& v) {
            for (size_t i = 0; i < v.size(); ++i) m[name + "[" + std::to_string(i) + "]"] = where(v[i]);
        };
        one("StatusWord", s.StatusWord);
        one("ActPosition", s.ActPosition);
        one("ErrorCode", s.ErrorCode);
        one("TorqueActualValue", s.TorqueActualValue);
        one("MotorRatedTorque", s.MotorRatedTorque);
        one("CurrentActualValue", s.CurrentActualValue);
        one("MotorRatedCurrent", s.MotorRatedCurrent);
        one("AccumulatedMotorOverload", s.AccumulatedMotorOverload);
        one("ActVelocity", s.ActVelocity);
        one("IoIn_32Bit", s.IoIn_32Bit);
        one("IoIn_16Bit", s.IoIn_16Bit);
        list("IoIn_8Bit", s.IoIn_8Bit);
        list("IoAnaIn", s.IoAnaIn);
        one("EncodorValue_16Bit", s.EncodorValue_16Bit);
        one("EncodorValue_32Bit", s.EncodorValue_32Bit);
        one("HighPrecisionClock_DCTIME", s.HighPrecisionClock_DCTIME);
        one("HighPrecisionClock_TXCNT", s.HighPrecisionClock_TXCNT);
        one("ControlWord", s.ControlWord);
        one("TargetPosition", s.TargetPosition);
        one("TargetTorq", s.TargetTorq);
        one("TorqOffset", s.TorqOffset);
        one("VelLimitTorqControl", s.VelLimitTorqControl);
        one("ModerOfOperation", s.ModerOfOperation);
        one("HomingMethod", s.HomingMethod);
        one("TorqueCompensationValue", s.TorqueCompensationValue);
        one("CollisionThreshold", s.CollisionThreshold);
        one("SpeedLimit", s.SpeedLimit);
        one("IoOut_32Bit", s.IoOut_32Bit);
        one("IoOut_16Bit", s.IoOut_16Bit);
        list("IoOut_8Bit", s.IoOut_8Bit);
        list("IoAnaOut", s.IoAnaOut);
        one("PWM_Period", s.PWM_Period);
        one("PWM_Duty", s.PWM_Duty);
        one("PulseOutEnable", s.PulseOutEnable);
        one("PulseOutFreq", s.PulseOutFreq);
        list("WeldMachine_AOTAI.readVec", s.WeldMachine_AOTAI.readVec);
        list("WeldMachine_AOTAI.writeVec", s.WeldMachine_AOTAI.writeVec);
        return m;
    }
    std::map<std::string, std::string> boundAll() const
    {
        std::map<std::string, std::string> m;
        for (size_t h = 0; h < m_sm.SlaveList.size(); ++h)
            for (const auto& kv : bound(h)) m[std::to_string(h) + " " + kv.first] = kv.second;
        return m;
    }

    // The pointer lines printed to the master's log, with the address shown as out+N / in+N.
    std::vector<std::string> printedStores() const
    {
        std::vector<std::string> out;
        for (const std::string& l : m_port.lines) {
            const size_t eq = l.rfind(" = ");
            if (l.rfind("SlaveList[", 0) != 0 || eq == std::string::npos) continue;
            out.push_back(l.substr(0, eq + 3) + whereNumber(std::strtol(l.c_str() + eq + 3, nullptr, 10)));
        }
        return out;
    }
    // Every printed pointer line is also in the controller's log under "EcStart".
    void expectBothLogs() const
    {
        const std::string log = m_log.text();
        for (const std::string& l : m_port.lines) EXPECT_NE(log.find("I/EcStart    " + l), std::string::npos) << l;
    }

    testsupport::TempDir m_dir;
    ectest::LogCapture m_log;
    PrintPort m_port;
    SlaveManager m_sm;
    ectest::ProcessImage m_out{64};
    ectest::ProcessImage m_in{64};
};

// Every object of the drive tables, at axis 0 and at axis 1 (+0x800) of a two-axis drive:
// the per-axis objects feed the second handle, the once-only objects only the first.
TEST_F(PdMapping, DriveObjectsFeedTheirAxisHandle)
{
    struct Case {
        Dir dir;
        uint16_t object;
        const char* var;
        bool perAxis;
    };
    const Case cases[] = {
        {OUT, 0x6040, "ControlWord", true},
        {OUT, 0x607A, "TargetPosition", true},
        {OUT, 0x6071, "TargetTorq", true},
        {OUT, 0x60B2, "TorqOffset", true},
        {OUT, 0x6060, "ModerOfOperation", true},
        {OUT, 0x6080, "VelLimitTorqControl", true},
        {OUT, 0x6098, "HomingMethod", true},
        {IN, 0x6041, "StatusWord", true},
        {IN, 0x6064, "ActPosition", true},
        {IN, 0x606C, "ActVelocity", true},
        {IN, 0x603F, "ErrorCode", true},
        {IN, 0x6077, "TorqueActualValue", true},
        {IN, 0x6076, "MotorRatedTorque", true},
        {IN, 0x6078, "CurrentActualValue", true},
        {IN, 0x6075, "MotorRatedCurrent", true},
        {OUT, 0x2207, "TorqueCompensationValue", false},
        {OUT, 0x605A, "CollisionThreshold", false},
        {OUT, 0x6081, "SpeedLimit", false},
        {IN, 0x20A1, "AccumulatedMotorOverload", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.var);
        configure({"DYNATRON_SERVO_R", "THINKVO_SERVO"});
        m_port.lines.clear();
        const std::string img = c.dir == OUT ? "out+" : "in+";
        feed(1, {c.dir, c.object, 0, 4});
        feed(1, {c.dir, static_cast<uint16_t>(c.object + 0x800), 0, 8});
        std::map<std::string, std::string> want{{std::string("1 ") + c.var, img + "4"}};
        std::vector<std::string> printed{std::string("SlaveList[1].") + c.var + " = " + img + "4"};
        if (c.perAxis) {
            want[std::string("2 ") + c.var] = img + "8";
            printed.push_back(std::string("SlaveList[2].") + c.var + " = " + img + "8");
        }
        EXPECT_EQ(boundAll(), want);
        EXPECT_EQ(printedStores(), printed);
        expectBothLogs();
    }
}

TEST_F(PdMapping, ThreeAxisDriveMapsEachAxisAndNoFourth)
{
    configure({"STEP_SERVO_AS260_3"});
    for (const Entry& e : std::vector<Entry>{
             {OUT, 0x6040, 0, 0}, {OUT, 0x6840, 0, 2}, {OUT, 0x7040, 0, 4}, {OUT, 0x7840, 0, 6}, {IN, 0x7064, 0, 12}})
        feed(0, e);
    EXPECT_EQ(boundAll(), (std::map<std::string, std::string>{{"0 ControlWord", "out+0"},
                                                              {"1 ControlWord", "out+2"},
                                                              {"2 ControlWord", "out+4"},
                                                              {"2 ActPosition", "in+12"}}));
}

TEST_F(PdMapping, LaterEntryOfTheSameObjectWins)
{
    configure({"DYNATRON_SERVO_R"});
    feed(0, {OUT, 0x6040, 0, 0});
    feed(0, {OUT, 0x6040, 1, 6});
    EXPECT_EQ(bound(0), (std::map<std::string, std::string>{{"ControlWord", "out+6"}}));
    EXPECT_EQ(printedStores(),
              (std::vector<std::string>{"SlaveList[0].ControlWord = out+0", "SlaveList[0].ControlWord = out+6"}));
}

// A vendor whose drives use an SDO object distance of 0x100 still finds axis 1 at +0x800
// in its process data.
TEST_F(PdMapping, ProcessDataIgnoresTheSdoObjectDistance)
{
    configure({"HC_SERVO_ES"});
    ASSERT_EQ(m_sm.SlaveList.at(1).objectStride, 0x100);
    feed(0, {OUT, 0x6140, 0, 2});
    feed(0, {OUT, 0x6840, 0, 4});
    EXPECT_EQ(boundAll(), (std::map<std::string, std::string>{{"1 ControlWord", "out+4"}}));
}

TEST_F(PdMapping, DispatchLineAndSlaveNumberLimit)
{
    configure({"DYNATRON_SERVO_R", "HUATAI"});
    feed(1, {OUT, 0x7000, 1, 0});
    feed(0, {IN, 0x1234, 5, 0});  // no rule: only the dispatch line
    feed(2, {OUT, 0x6040, 0, 0});  // beyond the records: nothing at all
    feed(-1, {OUT, 0x6040, 0, 0});
    const std::string log = m_log.text();
    EXPECT_NE(log.find("I/EcStart    findSlaveOutCmd [1]:kind=1,type=HUATAI,index=0x7000:1"), std::string::npos);
    EXPECT_NE(log.find("I/EcStart    findSlaveInCmd [0]:kind=0,type=DYNATRON_SERVO_R,index=0x1234:5"),
              std::string::npos);
    EXPECT_EQ(log.find("findSlaveOutCmd [2]"), std::string::npos);
    EXPECT_EQ(log.find("findSlaveOutCmd [-1]"), std::string::npos);
    EXPECT_EQ(boundAll(), (std::map<std::string, std::string>{{"1 IoOut_8Bit[0]", "out+0"}}));
}

// The free binders work on the process-wide manager.
TEST_F(PdMapping, FreeBindersUseTheProcessWideManager)
{
    SlaveManager* sm = SlaveManager::getInstance();
    ASSERT_TRUE(sm->setSlaveTypeVec_Ec({"DYNATRON_SERVO_R"}));
    findSlaveOutCmd(0, 0x6040, 0, m_out.at<uint8_t>(2));
    findSlaveInCmd(0, 0x6041, 0, m_in.at<uint8_t>(3));
    EXPECT_EQ(where(sm->SlaveList.at(0).ControlWord), "out+2");
    EXPECT_EQ(where(sm->SlaveList.at(0).StatusWord), "in+3");
    sm->setSlaveTypeVec_Ec({});
}

struct ModuleCase {
    const char* name;
    std::vector<std::string> types;  // the module is the last one
    std::vector<Entry> entries;
    std::map<std::string, std::string> bound;  // of the module's handle
    std::vector<std::string> printed;
};

class PdMappingModules : public PdMapping, public ::testing::WithParamInterface<ModuleCase> {};

TEST_P(PdMappingModules, EntriesFeedTheModuleHandle)
{
    const ModuleCase& c = GetParam();
    configure(c.types);
    const int slave = static_cast<int>(c.types.size()) - 1;
    feedAll(slave, c.entries);
    EXPECT_EQ(bound(m_sm.SlaveList.size() - 1), c.bound);
    EXPECT_EQ(printedStores(), c.printed);
    expectBothLogs();
}

const ModuleCase kModuleCases[] = {
    {"KorvalA1",
     {"KORVAL_IO_A1"},
     {{OUT, 0x7011, 0, 0},
      {OUT, 0x7011, 0, 2},
      {OUT, 0x7012, 0, 4},
      {OUT, 0x7013, 0, 6},
      {OUT, 0x7014, 0, 8},
      {OUT, 0x7015, 0, 10},
      {IN, 0x6001, 0, 0},
      {IN, 0x6002, 0, 2},
      {IN, 0x6003, 0, 4},
      {IN, 0x6004, 0, 6}},
     {{"IoOut_16Bit", "out+0"},
      {"IoAnaOut[0]", "out+4"},
      {"IoAnaOut[1]", "out+6"},
      {"PWM_Period", "out+8"},
      {"PWM_Duty", "out+10"},
      {"IoIn_16Bit", "in+0"},
      {"IoAnaIn[0]", "in+2"},
      {"IoAnaIn[1]", "in+4"},
      {"EncodorValue_16Bit", "in+6"}},
     {"SlaveList[0].IoOut_16Bit = out+0", "SlaveList[0].IoAnaOut[0] = out+4", "SlaveList[0].IoAnaOut[1] = out+6",
      "SlaveList[0].PWM_Period = out+8", "SlaveList[0].PWM_Duty = out+10", "SlaveList[0].IoIn_16Bit = in+0",
      "SlaveList[0].IoAnaIn[0] = in+2", "SlaveList[0].IoAnaIn[1] = in+4", "SlaveList[0].EncodorValue_16Bit = in+6"}},
    // The analog word of 0x7013 keeps its fixed log position even when it comes first.
    {"KorvalA4BehindADrive",
     {"DYNATRON_SERVO_R", "KORVAL_IO_A4"},
     {{OUT, 0x7013, 0, 6}, {OUT, 0x6040, 0, 8}, {IN, 0x6004, 0, 8}},
     {{"IoAnaOut[0]", "out+6"}, {"EncodorValue_32Bit", "in+8"}},
     {"SlaveList[1].IoAnaOut[1] = out+6", "SlaveList[1].EncodorValue_32Bit = in+8"}},
    {"Mecat",
     {"MECAT_OLD"},
     {{OUT, 0x7010, 0, 0}, {OUT, 0x7010, 0, 4}, {OUT, 0x7011, 0, 8}, {IN, 0x6001, 0, 0}},
     {{"IoOut_32Bit", "out+4"}, {"IoIn_32Bit", "in+0"}},
     {"SlaveList[0].IoOut_32Bit = out+0", "SlaveList[0].IoOut_32Bit = out+4", "SlaveList[0].IoIn_32Bit = in+0"}},
    {"Itegva",
     {"ITEGVA"},
     join({bitEntries(OUT, 0x7001, 1, 16, 0), bitEntries(IN, 0x6001, 1, 8, 3), {{OUT, 0x7000, 1, 5}}}),
     {{"IoOut_8Bit[0]", "out+0"}, {"IoOut_8Bit[1]", "out+1"}, {"IoIn_8Bit[0]", "in+3"}},
     {"SlaveList[0].IoOut_8Bit[0] = out+0", "SlaveList[0].IoOut_8Bit[1] = out+1", "SlaveList[0].IoIn_8Bit[0] = in+3"}},
    {"Gpg",
     {"GPG_16DI_16DO"},
     {{OUT, 0x7000, 1, 0}, {OUT, 0x7000, 2, 1}, {IN, 0x6000, 1, 2}, {IN, 0x6000, 9, 3}},
     {{"IoOut_16Bit", "out+0"}, {"IoIn_16Bit", "in+2"}},
     {"SlaveList[0].IoOut_16Bit = out+0", "SlaveList[0].IoIn_16Bit = in+2"}},
    // A 0x7010 entry before any 0x7000 one finds the list empty and is dropped; a third
    // byte is never added.
    {"Leadshine",
     {"LEADSHINE_EM32DX_E1"},
     join({{{OUT, 0x7010, 1, 7}},
           bitEntries(OUT, 0x7000, 1, 8, 0),
           bitEntries(OUT, 0x7010, 1, 16, 1),
           {{IN, 0x6000, 1, 0}, {IN, 0x6000, 2, 1}}}),
     {{"IoOut_8Bit[0]", "out+0"}, {"IoOut_8Bit[1]", "out+1"}, {"IoIn_16Bit", "in+0"}},
     {"SlaveList[0].IoOut_8Bit[0] = out+0", "SlaveList[0].IoOut_8Bit[1] = out+1", "SlaveList[0].IoIn_16Bit = in+0"}},
    {"Xiling",
     {"XILING_EJ1861"},
     {{OUT, 0x7000, 1, 0},
      {OUT, 0x7000, 2, 2},
      {OUT, 0x7000, 0x11, 4},
      {OUT, 0x7000, 0x12, 6},
      {IN, 0x6000, 2, 0},
      {IN, 0x6000, 1, 2}},
     {{"IoOut_16Bit", "out+0"}, {"IoAnaOut[0]", "out+4"}, {"IoAnaOut[1]", "out+6"}, {"IoIn_16Bit", "in+2"}},
     {"SlaveList[0].IoOut_16Bit = out+0", "SlaveList[0].IoAnaOut[0] = out+4", "SlaveList[0].IoAnaOut[0] = out+6",
      "SlaveList[0].IoIn_16Bit = in+2"}},
    {"Yanwei",
     {"YANWEI_CATIOA"},
     {{OUT, 0x2300, 0, 0},
      {OUT, 0x2310, 0, 2},
      {OUT, 0x2311, 0, 4},
      {IN, 0x2000, 0, 0},
      {IN, 0x2010, 0, 2},
      {IN, 0x2011, 0, 4},
      {IN, 0x2012, 0, 6}},
     {{"IoOut_16Bit", "out+0"},
      {"IoAnaOut[0]", "out+2"},
      {"IoAnaOut[1]", "out+4"},
      {"IoIn_16Bit", "in+0"},
      {"IoAnaIn[0]", "in+2"},
      {"IoAnaIn[1]", "in+4"}},
     {"SlaveList[0].IoOut_16Bit = out+0", "SlaveList[0].IoAnaOut[0] = out+2", "SlaveList[0].IoAnaOut[0] = out+4",
      "SlaveList[0].IoIn_16Bit = in+0", "SlaveList[0].IoAnaIn[1] = in+2", "SlaveList[0].IoAnaIn[1] = in+4"}},
    {"Huatai",
     {"HUATAI"},
     join({bitEntries(OUT, 0x7000, 1, 8, 0),
           bitEntries(OUT, 0x7010, 1, 8, 1),
           {{OUT, 0x7011, 1, 2}, {OUT, 0x8000, 1, 4}, {OUT, 0x7012, 1, 6}},
           bitEntries(IN, 0x6000, 1, 8, 0),
           {{IN, 0x6001, 1, 2}, {IN, 0x6001, 2, 2}, {IN, 0x5000, 1, 4}}}),
     {{"IoOut_8Bit[0]", "out+0"},
      {"IoOut_8Bit[1]", "out+1"},
      {"IoAnaOut[0]", "out+2"},
      {"IoIn_8Bit[0]", "in+0"},
      {"IoAnaIn[0]", "in+2"}},
     {"SlaveList[0].IoOut_8Bit[0] = out+0", "SlaveList[0].IoOut_8Bit[1] = out+1", "SlaveList[0].IoAnaOut[0] = out+2",
      "SlaveList[0].IoIn_8Bit[0] = in+0", "SlaveList[0].IoAnaIn[0] = in+2"}},
    {"HuataiPwmGetsNothing",
     {"HUATAI_PWM"},
     join({bitEntries(OUT, 0x7000, 1, 8, 0), {{OUT, 0x7011, 1, 2}, {IN, 0x6000, 1, 0}, {IN, 0x6001, 1, 2}}}),
     {},
     {}},
    {"HighPrecisionClock",
     {"HIGH_PRECISION_CLOCK"},
     {{OUT, 0x8000, 0, 0}, {IN, 0x8000, 0, 0}, {IN, 0x8004, 0, 8}},
     {{"HighPrecisionClock_DCTIME", "in+0"}, {"HighPrecisionClock_TXCNT", "in+8"}},
     {"SlaveList[0].HighPrecisionClock_DCTIME = in+0", "SlaveList[0].HighPrecisionClock_TXCNT = in+8"}},
    // Twelve bytes each way, one element per byte; other objects of the welder are ignored.
    {"AotaiWelder",
     {"WELD_AOTAI_8"},
     join({bitEntries(OUT, 0x7010, 1, 96, 0), bitEntries(IN, 0x6000, 1, 96, 20), {{IN, 0x6001, 0, 40}}}),
     [] {
         std::map<std::string, std::string> m;
         for (int i = 0; i < 12; ++i) {
             m["WeldMachine_AOTAI.writeVec[" + std::to_string(i) + "]"] = "out+" + std::to_string(i);
             m["WeldMachine_AOTAI.readVec[" + std::to_string(i) + "]"] = "in+" + std::to_string(20 + i);
         }
         return m;
     }(),
     [] {
         std::vector<std::string> v;
         for (int i = 0; i < 12; ++i)
             v.push_back("SlaveList[0].WeldMachine_AOTAI.writeVec[" + std::to_string(i) + "] = out+" +
                         std::to_string(i));
         for (int i = 0; i < 12; ++i)
             v.push_back("SlaveList[0].WeldMachine_AOTAI.readVec[" + std::to_string(i) + "] = in+" +
                         std::to_string(20 + i));
         return v;
     }()},
};

INSTANTIATE_TEST_SUITE_P(Types, PdMappingModules, ::testing::ValuesIn(kModuleCases),
                         [](const ::testing::TestParamInfo<ModuleCase>& info) { return std::string(info.param.name); });

}  // namespace
