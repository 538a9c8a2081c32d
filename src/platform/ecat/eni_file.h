#pragma once
// ENI files (EtherCAT network information, XML): the configured slaves with their identity,
// addresses and process-data entries, and the sizes of the two process images. The reader
// accepts what the writer produces and the common layout of configuration tools: numbers
// in decimal or as "#x" hex, process-data offsets from each slave's Send/Recv BitStart and
// the assigned (Sm) PDOs in file order.
#include <cstdint>
#include <string>
#include <vector>

namespace ecat {

struct EniVar {
    std::string name;
    uint16_t index = 0;
    uint8_t subIndex = 0;
    uint16_t dataType = 0;  // CoE data type code
    uint32_t bitOffset = 0;  // in the slave's image (input or output)
    uint32_t bitSize = 0;
};

struct EniSlave {
    std::string name;
    uint16_t stationAddress = 0;
    uint16_t autoIncAddress = 0;
    uint32_t vendorId = 0;
    uint32_t productCode = 0;
    uint32_t revision = 0;
    uint32_t serial = 0;
    bool coe = false;
    uint32_t outBitStart = 0;  // master to slave
    uint32_t outBitLength = 0;
    uint32_t inBitStart = 0;  // slave to master
    uint32_t inBitLength = 0;
    std::vector<EniVar> outputs;
    std::vector<EniVar> inputs;
};

struct EniConfig {
    uint32_t cycleUs = 0;  // 0 when the file gives no cycle
    uint32_t inputBytes = 0;
    uint32_t outputBytes = 0;
    std::vector<EniSlave> slaves;
};

// CoE data type code of a type name ("BOOL", "SINT", "INT", "DINT", "USINT", "UINT",
// "UDINT", "REAL", "LINT", "ULINT", "LREAL", "BIT1".."BIT8"); 0 for an unknown name.
uint16_t eniDataTypeCode(const std::string& name);
const char* eniDataTypeName(uint16_t code);

// false with a reason in error when the file cannot be read or is not a usable ENI.
bool readEniFile(const std::string& path, EniConfig& config, std::string& error);
bool parseEniText(const std::string& text, EniConfig& config, std::string& error);

// The ENI text of a configuration; the variables' offsets must already be set.
std::string eniText(const EniConfig& config);

// Lays the slaves' variables out back to back: outputs and inputs each start at bit 0 of
// their image, every slave's area after the previous one rounded up to a byte; fills the
// BitStart/BitLength, the variables' offsets and the image sizes.
void layoutEniConfig(EniConfig& config);

}  // namespace ecat
