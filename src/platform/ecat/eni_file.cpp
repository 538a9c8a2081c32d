#include "platform/ecat/eni_file.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

namespace ecat {

namespace {

struct TypeName {
    uint16_t code;
    const char* name;
};

const TypeName kTypes[] = {
    {1, "BOOL"},    {2, "SINT"},     {3, "INT"},     {4, "DINT"},     {5, "USINT"},   {6, "UINT"},    {7, "UDINT"},
    {8, "REAL"},    {0x11, "LREAL"}, {0x15, "LINT"}, {0x1B, "ULINT"}, {0x30, "BIT1"}, {0x31, "BIT2"}, {0x32, "BIT3"},
    {0x33, "BIT4"}, {0x34, "BIT5"},  {0x35, "BIT6"}, {0x36, "BIT7"},  {0x37, "BIT8"},
};

// Numbers are decimal or "#x" hex; anything else (or nothing) is an error.
bool parseNumber(const char* text, uint64_t limit, uint64_t& value)
{
    if (!text) return false;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
    int base = 10;
    if (text[0] == '#' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    if (*text == '\0' || *text == '-' || *text == '+') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, base);
    while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
    if (errno != 0 || !end || *end != '\0' || v > limit) return false;
    value = v;
    return true;
}

class Reader {
public:
    explicit Reader(std::string& error) : m_error(error) {}

    // A required child number; false (and the error set) when absent or malformed.
    template <typename T>
    bool number(const pugi::xml_node& parent, const char* child, T& out, const std::string& where)
    {
        const pugi::xml_node node = parent.child(child);
        if (!node) return fail(where + ": missing " + child);
        return convert(node.child_value(), child, out, where);
    }

    // An optional child number: absent leaves out unchanged.
    template <typename T>
    bool optional(const pugi::xml_node& parent, const char* child, T& out, const std::string& where)
    {
        const pugi::xml_node node = parent.child(child);
        if (!node) return true;
        return convert(node.child_value(), child, out, where);
    }

    bool fail(const std::string& text)
    {
        m_error = text;
        return false;
    }

private:
    template <typename T>
    bool convert(const char* text, const char* child, T& out, const std::string& where)
    {
        uint64_t v = 0;
        if (!parseNumber(text, static_cast<T>(~T(0)), v))
            return fail(where + ": bad number in " + child + " '" + text + "'");
        out = static_cast<T>(v);
        return true;
    }

    std::string& m_error;
};

// The entries of the assigned PDOs (those with an Sm attribute), laid out from start on.
bool readPdos(Reader& rd, const pugi::xml_node& processData, const char* pdoName, uint32_t start, uint32_t& length,
              bool lengthGiven, std::vector<EniVar>& vars, const std::string& where)
{
    uint32_t offset = start;
    for (pugi::xml_node pdo = processData.child(pdoName); pdo; pdo = pdo.next_sibling(pdoName)) {
        if (!pdo.attribute("Sm")) continue;
        for (pugi::xml_node entry = pdo.child("Entry"); entry; entry = entry.next_sibling("Entry")) {
            EniVar var;
            uint16_t index = 0;
            uint32_t bits = 0;
            if (!rd.number(entry, "Index", index, where) || !rd.optional(entry, "SubIndex", var.subIndex, where) ||
                !rd.number(entry, "BitLen", bits, where))
                return false;
            if (bits == 0 || bits > 64) return rd.fail(where + ": bad BitLen " + std::to_string(bits));
            if (index != 0) {
                var.index = index;
                var.bitSize = bits;
                var.bitOffset = offset;
                var.name = entry.child_value("Name");
                var.dataType = eniDataTypeCode(entry.child_value("DataType"));
                if (var.dataType == 0)
                    var.dataType = bits == 1 ? 1 : bits <= 8 ? 5 : bits <= 16 ? 6 : bits <= 32 ? 7 : 0x1B;
                vars.push_back(var);
            }
            offset += bits;
        }
    }
    const uint32_t used = offset - start;
    if (!lengthGiven) {
        length = used;
    } else if (used > length) {
        return rd.fail(where + ": " + pdoName + " entries need " + std::to_string(used) + " bits, the area has " +
                       std::to_string(length));
    }
    return true;
}

bool readSlave(Reader& rd, const pugi::xml_node& node, size_t position, EniSlave& slave)
{
    std::string where = "slave " + std::to_string(position);
    const pugi::xml_node info = node.child("Info");
    if (!info) return rd.fail(where + ": missing Info");
    slave.name = info.child_value("Name");
    if (!slave.name.empty()) where += " (" + slave.name + ")";
    if (!rd.number(info, "PhysAddr", slave.stationAddress, where) ||
        !rd.optional(info, "AutoIncAddr", slave.autoIncAddress, where) ||
        !rd.number(info, "VendorId", slave.vendorId, where) ||
        !rd.number(info, "ProductCode", slave.productCode, where) ||
        !rd.optional(info, "RevisionNo", slave.revision, where) || !rd.optional(info, "SerialNo", slave.serial, where))
        return false;
    slave.coe = static_cast<bool>(node.child("Mailbox").child("CoE"));

    const pugi::xml_node pd = node.child("ProcessData");
    if (!pd) return true;
    const pugi::xml_node send = pd.child("Send");
    const pugi::xml_node recv = pd.child("Recv");
    if (send && (!rd.number(send, "BitStart", slave.outBitStart, where) ||
                 !rd.number(send, "BitLength", slave.outBitLength, where)))
        return false;
    if (recv && (!rd.number(recv, "BitStart", slave.inBitStart, where) ||
                 !rd.number(recv, "BitLength", slave.inBitLength, where)))
        return false;
    return readPdos(rd, pd, "RxPdo", slave.outBitStart, slave.outBitLength, static_cast<bool>(send), slave.outputs,
                    where) &&
           readPdos(rd, pd, "TxPdo", slave.inBitStart, slave.inBitLength, static_cast<bool>(recv), slave.inputs, where);
}

uint32_t areaEndBytes(uint32_t startBits, uint32_t lengthBits)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(startBits) + lengthBits + 7) / 8);
}

std::string hex(uint32_t v, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "#x%0*x", digits, v);
    return text;
}

void addText(pugi::xml_node parent, const char* name, const std::string& value)
{
    parent.append_child(name).text().set(value.c_str());
}

void addNumber(pugi::xml_node parent, const char* name, uint64_t value)
{
    parent.append_child(name).text().set(static_cast<unsigned long long>(value));
}

void writePdo(pugi::xml_node pd, const char* pdoName, uint16_t pdoIndex, uint8_t sm, const std::vector<EniVar>& vars)
{
    pugi::xml_node pdo = pd.append_child(pdoName);
    pdo.append_attribute("Fixed") = "1";
    pdo.append_attribute("Sm") = static_cast<unsigned>(sm);
    addText(pdo, "Index", hex(pdoIndex, 4));
    addText(pdo, "Name", std::string(pdoName) + " mapping");
    uint32_t expected = vars.empty() ? 0 : vars.front().bitOffset;
    for (const EniVar& v : vars) {
        if (v.bitOffset > expected) {  // a gap becomes a padding entry
            pugi::xml_node pad = pdo.append_child("Entry");
            addText(pad, "Index", "#x0");
            addNumber(pad, "BitLen", v.bitOffset - expected);
        }
        pugi::xml_node e = pdo.append_child("Entry");
        addText(e, "Index", hex(v.index, 4));
        addNumber(e, "SubIndex", v.subIndex);
        addNumber(e, "BitLen", v.bitSize);
        addText(e, "Name", v.name);
        addText(e, "DataType", eniDataTypeName(v.dataType));
        expected = v.bitOffset + v.bitSize;
    }
}

void writeImageVars(pugi::xml_node image, const EniConfig& config, bool inputs)
{
    for (const EniSlave& s : config.slaves) {
        for (const EniVar& v : inputs ? s.inputs : s.outputs) {
            pugi::xml_node var = image.append_child("Variable");
            addText(var, "Name", s.name + (inputs ? ".Inputs." : ".Outputs.") + v.name);
            addText(var, "DataType", eniDataTypeName(v.dataType));
            addNumber(var, "BitSize", v.bitSize);
            addNumber(var, "BitOffs", v.bitOffset);
        }
    }
}

}  // namespace

uint16_t eniDataTypeCode(const std::string& name)
{
    for (const TypeName& t : kTypes)
        if (name == t.name) return t.code;
    return 0;
}

const char* eniDataTypeName(uint16_t code)
{
    for (const TypeName& t : kTypes)
        if (code == t.code) return t.name;
    return "UNKNOWN";
}

bool parseEniText(const std::string& text, EniConfig& config, std::string& error)
{
    config = EniConfig();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
    if (!parsed) {
        error = std::string("not XML: ") + parsed.description() + " at offset " + std::to_string(parsed.offset);
        return false;
    }
    Reader rd(error);
    const pugi::xml_node cfg = doc.child("EtherCATConfig").child("Config");
    if (!cfg) return rd.fail("no EtherCATConfig/Config element");

    std::set<uint16_t> stations;
    size_t position = 0;
    for (pugi::xml_node node = cfg.child("Slave"); node; node = node.next_sibling("Slave"), ++position) {
        EniSlave slave;
        if (!readSlave(rd, node, position, slave)) return false;
        if (slave.stationAddress == 0 || !stations.insert(slave.stationAddress).second)
            return rd.fail("slave " + std::to_string(position) + ": station address " +
                           std::to_string(slave.stationAddress) + " is 0 or repeated");
        config.slaves.push_back(slave);
    }
    if (!rd.optional(cfg.child("Cyclic"), "CycleTime", config.cycleUs, "Cyclic")) return false;

    uint32_t needIn = 0;
    uint32_t needOut = 0;
    for (const EniSlave& s : config.slaves) {
        if (s.inBitLength) needIn = std::max(needIn, areaEndBytes(s.inBitStart, s.inBitLength));
        if (s.outBitLength) needOut = std::max(needOut, areaEndBytes(s.outBitStart, s.outBitLength));
    }
    const pugi::xml_node image = cfg.child("ProcessImage");
    config.inputBytes = needIn;
    config.outputBytes = needOut;
    if (!rd.optional(image.child("Inputs"), "ByteSize", config.inputBytes, "ProcessImage") ||
        !rd.optional(image.child("Outputs"), "ByteSize", config.outputBytes, "ProcessImage"))
        return false;
    if (config.inputBytes < needIn || config.outputBytes < needOut)
        return rd.fail("process data lies outside the process image (needs " + std::to_string(needIn) + " input and " +
                       std::to_string(needOut) + " output bytes)");
    return true;
}

bool readEniFile(const std::string& path, EniConfig& config, std::string& error)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::string text;
    char buf[8192];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError) {
        error = "cannot read " + path;
        return false;
    }
    return parseEniText(text, config, error);
}

void layoutEniConfig(EniConfig& config)
{
    uint32_t outBits = 0;
    uint32_t inBits = 0;
    for (EniSlave& s : config.slaves) {
        s.outBitStart = outBits;
        for (EniVar& v : s.outputs) {
            v.bitOffset = outBits;
            outBits += v.bitSize;
        }
        s.outBitLength = outBits - s.outBitStart;
        outBits = (outBits + 7) / 8 * 8;
        s.inBitStart = inBits;
        for (EniVar& v : s.inputs) {
            v.bitOffset = inBits;
            inBits += v.bitSize;
        }
        s.inBitLength = inBits - s.inBitStart;
        inBits = (inBits + 7) / 8 * 8;
    }
    config.outputBytes = outBits / 8;
    config.inputBytes = inBits / 8;
}

std::string eniText(const EniConfig& config)
{
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child("EtherCATConfig");
    root.append_attribute("Version") = "1.3";
    pugi::xml_node cfg = root.append_child("Config");
    addText(cfg.append_child("Master").append_child("Info"), "Name", "Robot controller");

    for (const EniSlave& s : config.slaves) {
        pugi::xml_node slave = cfg.append_child("Slave");
        pugi::xml_node info = slave.append_child("Info");
        addText(info, "Name", s.name);
        addNumber(info, "PhysAddr", s.stationAddress);
        addNumber(info, "AutoIncAddr", s.autoIncAddress);
        addText(info, "VendorId", hex(s.vendorId, 8));
        addText(info, "ProductCode", hex(s.productCode, 8));
        addText(info, "RevisionNo", hex(s.revision, 8));
        addNumber(info, "SerialNo", s.serial);
        pugi::xml_node pd = slave.append_child("ProcessData");
        if (!s.outputs.empty()) {
            pugi::xml_node send = pd.append_child("Send");
            addNumber(send, "BitStart", s.outBitStart);
            addNumber(send, "BitLength", s.outBitLength);
        }
        if (!s.inputs.empty()) {
            pugi::xml_node recv = pd.append_child("Recv");
            addNumber(recv, "BitStart", s.inBitStart);
            addNumber(recv, "BitLength", s.inBitLength);
        }
        if (!s.outputs.empty()) writePdo(pd, "RxPdo", 0x1600, 2, s.outputs);
        if (!s.inputs.empty()) writePdo(pd, "TxPdo", 0x1A00, 3, s.inputs);
        if (s.coe) slave.append_child("Mailbox").append_child("CoE");
    }
    if (config.cycleUs) addNumber(cfg.append_child("Cyclic"), "CycleTime", config.cycleUs);
    pugi::xml_node image = cfg.append_child("ProcessImage");
    pugi::xml_node in = image.append_child("Inputs");
    addNumber(in, "ByteSize", config.inputBytes);
    writeImageVars(in, config, true);
    pugi::xml_node out = image.append_child("Outputs");
    addNumber(out, "ByteSize", config.outputBytes);
    writeImageVars(out, config, false);

    std::ostringstream os;
    doc.save(os, "  ", pugi::format_default, pugi::encoding_utf8);
    return os.str();
}

}  // namespace ecat
