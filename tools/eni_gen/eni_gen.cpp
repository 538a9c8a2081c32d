// Writes the ENI file of a simulated bus from the slave type names in bus order, named as
// the slave manager expects it for those slaves and the control cycle:
//
//   eni_gen [--cycle-ms N] [--out-dir DIR] [--name FILE] TYPE...
//
// Each drive axis maps the CiA 402 objects (axis k at + k x 0x800); each IO module the
// objects its process-data mapping reads; the welder twelve bytes each way.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ethercat/slave_manager.h"
#include "ethercat/slave_type_maps.h"
#include "platform/ecat/eni_file.h"

namespace {

// Turns the slave type names of the command line into the text of an ENI file. main() reads the
// options and has describe() look each name up in the servo, IO and other type maps, which the
// SlaveManager must have filled by then. describe() sets the identity and appends the process data
// to the slave's output and input lists. Once all slaves are in, the configuration is laid out,
// turned into text and written. An unknown type or a missing file name ends the run before a file
// is opened.
enum : uint16_t { T_BOOL = 1, T_SINT = 2, T_INT = 3, T_DINT = 4, T_UINT = 6, T_UDINT = 7, T_ULINT = 0x1B };

uint32_t bitsOf(uint16_t type)
{
    switch (type) {
    case T_BOOL: return 1;
    case T_SINT: return 8;
    case T_INT:
    case T_UINT: return 16;
    case T_ULINT: return 64;
    // Covers T_DINT and T_UDINT. A new type of another width needs its own case, or it is taken as
    // 32 bits.
    default: return 32;
    }
}

void var(std::vector<ecat::EniVar>& list, uint16_t index, uint8_t sub, uint16_t type, const std::string& name)
{
    ecat::EniVar v;
    v.index = index;
    v.subIndex = sub;
    v.dataType = type;
    v.bitSize = bitsOf(type);
    v.name = name;
    list.push_back(v);
}

void bits(std::vector<ecat::EniVar>& list, uint16_t index, int count, const std::string& name)
{
    // Sub-indices and name numbers both start at 1: a count of 8 gives "Output 1" to "Output 8" at
    // sub-indices 1 to 8.
    for (int i = 1; i <= count; ++i) var(list, index, static_cast<uint8_t>(i), T_BOOL, name + " " + std::to_string(i));
}

void driveAxes(ecat::EniSlave& s, int axes)
{
    for (int k = 0; k < axes; ++k) {
        // The second axis (k = 1) has its control word at 0x6040 + 0x800 = 0x6840.
        const uint16_t o = static_cast<uint16_t>(k * 0x800);
        // A single-axis drive gets plain names. With two axes the names become "Axis 1
        // Controlword" and "Axis 2 Controlword".
        const std::string a = axes > 1 ? "Axis " + std::to_string(k + 1) + " " : "";
        var(s.outputs, 0x6040 + o, 0, T_UINT, a + "Controlword");
        var(s.outputs, 0x607A + o, 0, T_DINT, a + "Target position");
        var(s.outputs, 0x60FF + o, 0, T_DINT, a + "Target velocity");
        var(s.outputs, 0x6071 + o, 0, T_INT, a + "Target torque");
        var(s.outputs, 0x6060 + o, 0, T_SINT, a + "Modes of operation");
        var(s.inputs, 0x6041 + o, 0, T_UINT, a + "Statusword");
        var(s.inputs, 0x6064 + o, 0, T_DINT, a + "Position actual value");
        var(s.inputs, 0x606C + o, 0, T_DINT, a + "Velocity actual value");
        var(s.inputs, 0x6077 + o, 0, T_INT, a + "Torque actual value");
        var(s.inputs, 0x603F + o, 0, T_UINT, a + "Error code");
        var(s.inputs, 0x6061 + o, 0, T_SINT, a + "Modes of operation display");
    }
}

// Picks the layout by type name, with the channel counts of the type map where a branch uses them.
// A type that matches no branch keeps both lists empty.
void ioModule(ecat::EniSlave& s, const std::string& type, const IoTypeInfo& info)
{
    auto& out = s.outputs;
    auto& in = s.inputs;
    // The two excluded names share the prefix but are mapped bit by bit in a later branch. Without
    // the exclusion they would be caught here.
    if (type.compare(0, 9, "KORVAL_IO") == 0 && type != "KORVAL_IO_A2B" && type != "KORVAL_IO_A3B") {
        var(out, 0x7011, 0, T_UINT, "Digital outputs");
        // At most two analog outputs, at 0x7012 and 0x7013: a third would take 0x7014, the index
        // of the PWM period.
        for (int i = 0; i < info.aoCount && i < 2; ++i)
            var(out, static_cast<uint16_t>(0x7012 + i), 0, T_UINT, "Analog output " + std::to_string(i + 1));
        if (type == "KORVAL_IO_A1_PWM") {
            var(out, 0x7014, 0, T_UDINT, "PWM period");
            var(out, 0x7015, 0, T_UDINT, "PWM duty");
        }
        var(in, 0x6001, 0, T_UINT, "Digital inputs");
        // The same limit for the inputs: 0x6002 and 0x6003, as 0x6004 holds the encoder value.
        for (int i = 0; i < info.aiCount && i < 2; ++i)
            var(in, static_cast<uint16_t>(0x6002 + i), 0, T_UINT, "Analog input " + std::to_string(i + 1));
        var(in, 0x6004, 0, type == "KORVAL_IO_A4" ? T_UDINT : T_UINT, "Encoder value");
    } else if (type == "MECAT1000" || type == "MECAT_OLD") {
        var(out, 0x7010, 0, T_UDINT, "Digital outputs");
        var(in, 0x6001, 0, T_UDINT, "Digital inputs");
    } else if (type == "ITEGVA" || type == "KORVAL_IO_A2B" || type == "KORVAL_IO_A3B") {
        // One BOOL entry per channel, as many as the type map gives for this module.
        bits(out, 0x7001, info.doCount, "Output");
        bits(in, 0x6001, info.diCount, "Input");
    } else if (type == "GPG_16DI_16DO") {
        var(out, 0x7000, 0, T_UINT, "Digital outputs");
        var(in, 0x6000, 0, T_UINT, "Digital inputs");
    } else if (type == "LEADSHINE_EM32DX_E1") {
        // Sixteen outputs as two groups of eight bits at two indices, while the inputs come as one
        // 16-bit word.
        bits(out, 0x7000, 8, "Output");
        bits(out, 0x7010, 8, "Output");
        var(in, 0x6000, 0, T_UINT, "Digital inputs");
    } else if (type == "XILING_EJ1861") {
        // The three outputs share one index and differ only in the sub-index.
        var(out, 0x7000, 1, T_UINT, "Digital outputs");
        var(out, 0x7000, 0x11, T_UINT, "Analog output 1");
        var(out, 0x7000, 0x12, T_UINT, "Analog output 2");
        var(in, 0x6000, 1, T_UINT, "Digital inputs");
    } else if (type == "YANWEI_CATIOA") {
        var(out, 0x2300, 0, T_UINT, "Digital outputs");
        var(out, 0x2310, 0, T_UINT, "Analog output 1");
        var(out, 0x2311, 0, T_UINT, "Analog output 2");
        var(in, 0x2000, 0, T_UINT, "Digital inputs");
        var(in, 0x2010, 0, T_UINT, "Analog input 1");
        var(in, 0x2011, 0, T_UINT, "Analog input 2");
    } else if (type == "HUATAI") {
        bits(out, 0x7000, 8, "Output");
        bits(out, 0x7010, 8, "Output");
        var(out, 0x7011, 0, T_UINT, "Analog output");
        bits(in, 0x6000, 8, "Input");
        bits(in, 0x6010, 8, "Input");
        var(in, 0x6011, 0, T_UINT, "Analog input");
    } else if (type == "HIGH_PRECISION_CLOCK") {
        var(in, 0x8000, 0, T_ULINT, "DC time");  // ns since 2000, read as one 64-bit value
        var(in, 0x8004, 0, T_UDINT, "Transmit count");
    }
}

// Returns false for a name found in none of the maps. The slave is partly filled by then, and
// main() drops it. The maps are tried in turn, so a name held by two of them is taken from the
// first.
bool describe(const std::string& type, size_t position, ecat::EniSlave& s)
{
    s.stationAddress = static_cast<uint16_t>(1001 + position);
    // Counts down from 0 in 16 bits: position 0 gives 0, position 1 gives 0xFFFF, position 2 gives
    // 0xFFFE.
    s.autoIncAddress = static_cast<uint16_t>(0x10000 - position);
    s.coe = true;
    s.name = "Slave_" + std::to_string(s.stationAddress) + " [" + type + "]";
    // An entry called "NULL" is passed over in each of the maps, so that name ends up as an
    // unknown type.
    if (auto it = servoTypeMap.find(type); it != servoTypeMap.end() && type != "NULL") {
        s.vendorId = it->second.vendorId;
        s.productCode = it->second.productCode;
        // An axis count below 1 in the map still gives one axis.
        driveAxes(s, it->second.axisNum < 1 ? 1 : it->second.axisNum);
        return true;
    }
    if (auto it = ioTypeMap.find(type); it != ioTypeMap.end() && type != "NULL") {
        s.vendorId = it->second.vendorId;
        s.productCode = it->second.productCode;
        s.revision = it->second.revision;
        ioModule(s, type, it->second);
        return true;
    }
    if (auto it = otherTypeMap.find(type); it != otherTypeMap.end() && type != "NULL") {
        s.vendorId = it->second.vendorId;
        s.productCode = it->second.productCode;
        // 96 bits are the twelve bytes each way. Other types of this map are accepted with no
        // process data.
        if (type.compare(0, 9, "WELD_AOTA") == 0) {
            bits(s.outputs, 0x7010, 96, "Output");
            bits(s.inputs, 0x6000, 96, "Input");
        }
        return true;
    }
    return false;
}

int usage()
{
    std::fprintf(stderr, "usage: eni_gen [--cycle-ms N] [--out-dir DIR] [--name FILE] TYPE...\n");
    // Wrong usage exits with 2, a failed run with 1, so a calling script can tell them apart.
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int cycleMs = 1;
    std::string outDir = ".";
    std::string name;
    std::vector<std::string> types;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given last has no value. Catching it here keeps the ++i below within the
        // arguments.
        if ((a == "--cycle-ms" || a == "--out-dir" || a == "--name") && i + 1 >= argc) return usage();
        if (a == "--cycle-ms")
            cycleMs = std::atoi(argv[++i]);
        else if (a == "--out-dir")
            outDir = argv[++i];
        else if (a == "--name")
            name = argv[++i];
        else if (!a.empty() && a[0] == '-')
            return usage();
        else
            types.push_back(a);
    }
    // atoi() returns 0 for text that is no number, so "--cycle-ms abc" is refused here along with
    // zero and negative values.
    if (cycleMs <= 0) return usage();

    SlaveManager manager;  // fills the type maps
    ecat::EniConfig config;
    config.cycleUs = static_cast<uint32_t>(cycleMs) * 1000;
    for (size_t i = 0; i < types.size(); ++i) {
        ecat::EniSlave s;
        if (!describe(types[i], i, s)) {
            std::fprintf(stderr, "eni_gen: unknown slave type %s\n", types[i].c_str());
            return 1;
        }
        config.slaves.push_back(s);
    }
    if (name.empty()) {
        // The name is asked for only once the manager has accepted the list. Both a refusal and an
        // empty name end here, and a name given with --name skips the whole step.
        if (!manager.setSlaveTypeVec_Ec(types) || (name = manager.getEniFileName(cycleMs)).empty()) {
            std::fprintf(stderr, "eni_gen: no file name for these slaves, give --name\n");
            return 1;
        }
    }
    // Needs the complete slave list and has to come before eniText().
    ecat::layoutEniConfig(config);
    const std::string path = outDir + "/" + name;
    // Binary mode keeps the line ends as eniText() made them on every platform. The output
    // directory must exist, since fopen() does not create it.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "eni_gen: cannot write %s\n", path.c_str());
        return 1;
    }
    const std::string text = ecat::eniText(config);
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose() stands first so that the file is closed even after a short write. Its result counts
    // too: buffered data may be written out only now, and a full disk may not show earlier.
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "eni_gen: cannot write %s\n", path.c_str());
        return 1;
    }
    // The path is the only thing sent to standard output here, errors go to stderr, so a script
    // can read the path directly.
    std::printf("%s\n", path.c_str());
    return 0;
}
