#include <gtest/gtest.h>

#include "platform/ecat/eni_file.h"
#include "source_paths.h"
#include "test_ecat_support.h"

using namespace ecat;

namespace {

std::string shipped(const std::string& name) { return std::string(ROBOT_SOURCE_DIR) + "/eni/" + name; }

// Every variable lies inside its slave's area, the areas inside the image, no two overlap.
void expectConsistent(const EniConfig& c)
{
    std::vector<std::pair<uint32_t, uint32_t>> in, out;
    for (const EniSlave& s : c.slaves) {
        for (const EniVar& v : s.outputs) {
            EXPECT_GE(v.bitOffset, s.outBitStart) << s.name;
            EXPECT_LE(v.bitOffset + v.bitSize, s.outBitStart + s.outBitLength) << s.name;
            out.push_back({v.bitOffset, v.bitOffset + v.bitSize});
        }
        for (const EniVar& v : s.inputs) {
            EXPECT_GE(v.bitOffset, s.inBitStart) << s.name;
            EXPECT_LE(v.bitOffset + v.bitSize, s.inBitStart + s.inBitLength) << s.name;
            in.push_back({v.bitOffset, v.bitOffset + v.bitSize});
        }
        EXPECT_LE(s.outBitStart + s.outBitLength, c.outputBytes * 8) << s.name;
        EXPECT_LE(s.inBitStart + s.inBitLength, c.inputBytes * 8) << s.name;
    }
    for (auto* list : {&in, &out}) {
        std::sort(list->begin(), list->end());
        for (size_t i = 1; i < list->size(); ++i) EXPECT_LE((*list)[i - 1].second, (*list)[i].first);
    }
}

}  // namespace

TEST(EcatEni, DefaultShippedFileHasAnEmptyBus)
{
    EniConfig c;
    std::string error;
    ASSERT_TRUE(readEniFile(shipped("eni-empty-1000.xml"), c, error)) << error;
    EXPECT_TRUE(c.slaves.empty());
    EXPECT_EQ(1000u, c.cycleUs);
}

TEST(EcatEni, ShippedSetupsDescribeTheirSlaves)
{
    struct Case {
        const char* file;
        size_t slaves;
        uint32_t firstVendor;
        uint32_t lastVendor;
        uint32_t lastProduct;
        size_t driveAxes;  // controlwords of the first slave
    } cases[] = {
        {"setups/eni-tsino_R-6-korval_IO_A1-1-1000.xml", 7, 0x748, 0xB95, 0x521, 1},
        {"setups/eni-thinkvo-2-huatai-1-1000.xml", 2, 0x88, 0xE0000002, 0x1, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        EniConfig c;
        std::string error;
        ASSERT_TRUE(readEniFile(shipped(k.file), c, error)) << error;
        ASSERT_EQ(k.slaves, c.slaves.size());
        EXPECT_EQ(k.firstVendor, c.slaves.front().vendorId);
        EXPECT_EQ(k.lastVendor, c.slaves.back().vendorId);
        EXPECT_EQ(k.lastProduct, c.slaves.back().productCode);
        size_t controlwords = 0;
        for (const EniVar& v : c.slaves.front().outputs)
            controlwords += (v.index & 0xF7FF) == 0x6040 && (v.index - 0x6040) % 0x800 == 0;
        EXPECT_EQ(k.driveAxes, controlwords);
        for (size_t i = 0; i < c.slaves.size(); ++i) EXPECT_EQ(1001 + i, c.slaves[i].stationAddress);
        expectConsistent(c);
    }
}

TEST(EcatEni, WrittenTextReadsBackTheSameVariables)
{
    EniConfig c = ecattest::config({ecattest::drive(1001, 0x748, 0, 2), ecattest::ioModule(1002)});
    EniConfig back;
    std::string error;
    ASSERT_TRUE(parseEniText(eniText(c), back, error)) << error;
    ASSERT_EQ(2u, back.slaves.size());
    EXPECT_EQ(c.inputBytes, back.inputBytes);
    EXPECT_EQ(c.outputBytes, back.outputBytes);
    for (size_t i = 0; i < 2; ++i) {
        const EniSlave& a = c.slaves[i];
        const EniSlave& b = back.slaves[i];
        EXPECT_EQ(a.vendorId, b.vendorId);
        EXPECT_EQ(a.productCode, b.productCode);
        EXPECT_TRUE(b.coe);
        ASSERT_EQ(a.outputs.size(), b.outputs.size());
        ASSERT_EQ(a.inputs.size(), b.inputs.size());
        for (size_t j = 0; j < a.outputs.size(); ++j) {
            EXPECT_EQ(a.outputs[j].index, b.outputs[j].index);
            EXPECT_EQ(a.outputs[j].subIndex, b.outputs[j].subIndex);
            EXPECT_EQ(a.outputs[j].bitOffset, b.outputs[j].bitOffset);
            EXPECT_EQ(a.outputs[j].bitSize, b.outputs[j].bitSize);
            EXPECT_EQ(a.outputs[j].dataType, b.outputs[j].dataType);
        }
        for (size_t j = 0; j < a.inputs.size(); ++j) EXPECT_EQ(a.inputs[j].bitOffset, b.inputs[j].bitOffset);
    }
    expectConsistent(back);
}

TEST(EcatEni, LayoutPacksBitsAndStartsEverySlaveOnAByte)
{
    EniConfig c = ecattest::config({ecattest::ioModule(1001), ecattest::drive(1002)});
    const EniSlave& io = c.slaves[0];
    // 16 bits of outputs, then four bits at 16..19; the drive starts at byte 3.
    EXPECT_EQ(16u, io.outputs[1].bitOffset);
    EXPECT_EQ(19u, io.outputs[4].bitOffset);
    EXPECT_EQ(20u, io.outBitLength);
    EXPECT_EQ(24u, c.slaves[1].outBitStart);
    EXPECT_EQ(24u + 56u, c.outputBytes * 8);
}

// Offsets follow the file: BitStart plus the assigned PDOs' entries, padding included,
// unassigned PDOs skipped.
TEST(EcatEni, OffsetsComeFromBitStartAndAssignedPdos)
{
    const std::string text = R"(<?xml version="1.0"?>
<EtherCATConfig><Config>
  <Slave>
    <Info><Name>D</Name><PhysAddr>#x3e9</PhysAddr><VendorId>#x748</VendorId><ProductCode>7</ProductCode></Info>
    <ProcessData>
      <Send><BitStart>64</BitStart><BitLength>48</BitLength></Send>
      <Recv><BitStart>8</BitStart><BitLength>16</BitLength></Recv>
      <RxPdo Sm="2"><Index>#x1600</Index>
        <Entry><Index>#x6040</Index><SubIndex>0</SubIndex><BitLen>16</BitLen><DataType>UINT</DataType></Entry>
        <Entry><Index>#x0</Index><BitLen>8</BitLen></Entry>
        <Entry><Index>#x6060</Index><SubIndex>0</SubIndex><BitLen>8</BitLen><DataType>SINT</DataType></Entry>
      </RxPdo>
      <RxPdo><Index>#x1601</Index>
        <Entry><Index>#x60FF</Index><SubIndex>0</SubIndex><BitLen>32</BitLen></Entry>
      </RxPdo>
      <RxPdo Sm="2"><Index>#x1602</Index>
        <Entry><Index>#x607A</Index><SubIndex>0</SubIndex><BitLen>16</BitLen></Entry>
      </RxPdo>
      <TxPdo Sm="3"><Index>#x1A00</Index>
        <Entry><Index>#x6041</Index><SubIndex>0</SubIndex><BitLen>16</BitLen></Entry>
      </TxPdo>
    </ProcessData>
    <Mailbox><CoE/></Mailbox>
  </Slave>
  <ProcessImage><Inputs><ByteSize>4</ByteSize></Inputs><Outputs><ByteSize>16</ByteSize></Outputs></ProcessImage>
</Config></EtherCATConfig>)";
    EniConfig c;
    std::string error;
    ASSERT_TRUE(parseEniText(text, c, error)) << error;
    ASSERT_EQ(1u, c.slaves.size());
    const EniSlave& s = c.slaves[0];
    EXPECT_EQ(1001, s.stationAddress);
    EXPECT_EQ(7u, s.productCode);
    ASSERT_EQ(3u, s.outputs.size());
    EXPECT_EQ(64u, s.outputs[0].bitOffset);
    EXPECT_EQ(0x6060, s.outputs[1].index);
    EXPECT_EQ(88u, s.outputs[1].bitOffset);  // after the padding byte
    EXPECT_EQ(2, s.outputs[1].dataType);
    EXPECT_EQ(0x607A, s.outputs[2].index);
    EXPECT_EQ(96u, s.outputs[2].bitOffset);
    EXPECT_EQ(6, s.outputs[2].dataType);  // no DataType: unsigned of its width
    ASSERT_EQ(1u, s.inputs.size());
    EXPECT_EQ(8u, s.inputs[0].bitOffset);
    EXPECT_EQ(4u, c.inputBytes);
    EXPECT_EQ(16u, c.outputBytes);
}

TEST(EcatEni, BadFilesAreRefusedWithAReason)
{
    const std::string slaveHead = "<EtherCATConfig><Config><Slave><Info><PhysAddr>1001</PhysAddr>";
    const std::string ids = "<VendorId>1</VendorId><ProductCode>2</ProductCode>";
    const std::string tail = "</Slave></Config></EtherCATConfig>";
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"not XML", "<EtherCATConfig><Config>", "not XML"},
        {"empty file", "", "not XML"},
        {"other root", "<Network><Config/></Network>", "EtherCATConfig/Config"},
        {"no vendor", slaveHead + "<ProductCode>2</ProductCode></Info>" + tail, "VendorId"},
        {"bad number", slaveHead + "<VendorId>#xZZ</VendorId><ProductCode>2</ProductCode></Info>" + tail, "bad number"},
        {"negative", slaveHead + "<VendorId>-1</VendorId><ProductCode>2</ProductCode></Info>" + tail, "bad number"},
        {"station too big", "<EtherCATConfig><Config><Slave><Info><PhysAddr>70000</PhysAddr>" + ids + "</Info>" + tail,
         "bad number"},
        {"no station", "<EtherCATConfig><Config><Slave><Info>" + ids + "</Info>" + tail, "PhysAddr"},
        {"repeated station",
         "<EtherCATConfig><Config><Slave><Info><PhysAddr>5</PhysAddr>" + ids +
             "</Info></Slave><Slave><Info><PhysAddr>5</PhysAddr>" + ids + "</Info>" + tail,
         "repeated"},
        {"zero BitLen",
         slaveHead + ids +
             "</Info><ProcessData><RxPdo "
             "Sm=\"2\"><Entry><Index>#x7000</Index><BitLen>0</BitLen></Entry></RxPdo></ProcessData>" +
             tail,
         "BitLen"},
        {"entries beyond the area",
         slaveHead + ids +
             "</Info><ProcessData><Send><BitStart>0</BitStart><BitLength>8</BitLength></Send>"
             "<RxPdo Sm=\"2\"><Entry><Index>#x7000</Index><BitLen>16</BitLen></Entry></RxPdo></ProcessData>" +
             tail,
         "need 16 bits"},
        {"area outside the image",
         slaveHead + ids +
             "</Info><ProcessData><Recv><BitStart>0</BitStart><BitLength>32</BitLength></Recv></ProcessData>"
             "</Slave><ProcessImage><Inputs><ByteSize>2</ByteSize></Inputs></ProcessImage></Config></EtherCATConfig>",
         "outside the process image"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EniConfig c;
        std::string error;
        EXPECT_FALSE(parseEniText(k.text, c, error));
        EXPECT_NE(std::string::npos, error.find(k.reason)) << error;
    }
}

TEST(EcatEni, MissingFileIsAnError)
{
    EniConfig c;
    std::string error;
    EXPECT_FALSE(readEniFile("/nonexistent/dir/eni.xml", c, error));
    EXPECT_NE(std::string::npos, error.find("cannot open"));
}

TEST(EcatEni, DataTypeNamesRoundTrip)
{
    for (const char* name : {"BOOL", "SINT", "INT", "DINT", "USINT", "UINT", "UDINT", "ULINT"})
        EXPECT_STREQ(name, eniDataTypeName(eniDataTypeCode(name)));
    EXPECT_EQ(0, eniDataTypeCode("STRING(8)"));
}
