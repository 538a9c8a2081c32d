/*
 * Gives callers one numbering of ports, boards and groups and routes each call to whatever serves
 * it. Digital calls by port try the port map first, which leads to the box's image or to an
 * EtherCAT board object; ports the map does not hold fall to the serial images or to the caller's
 * custom tables, depending on the mode. Analog calls go the other way round: a connected serial
 * analog board takes them all, and the map is used only without one. The routing rests on the
 * shared state that the checkout fills, so that has to run first.
 */
#include "io/logical_io.h"

#include <atomic>
#include <cstdint>

#include "ethercat/slave_handle.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "io/ec_io_board.h"
#include "io/exio_image.h"
#include "io/serial_io.h"

namespace {

// A plain record without a lock of its own. The checkout fills its flags, map and boards, and the
// functions below read them on each call.
IoLayerState g_state;
// Kept outside g_state, so resetting the layer leaves the switch as it was set.
std::atomic<bool> g_exioEnabled{true};

// The board object of a 1-based board number of the map; null when there is none.
GPIO::EtherCat_IO_Base* boardOf(int board)
{
    // Boards are numbered from 1 and the box takes number 1 when present. With the box, board 3 is
    // index 1, and board 1 gives -1 and so null; without it, board 1 is index 0. The 64-bit sum
    // keeps an extreme board number from overflowing.
    const IoLayerState& s = g_state;
    const int64_t index = static_cast<int64_t>(board) - 1 - (s.exioPresent ? 1 : 0);
    if (index < 0 || index >= static_cast<int64_t>(s.boards.size())) return nullptr;
    return s.boards[static_cast<size_t>(index)].get();
}

bool customMode() { return g_state.serialIoMode == SERIAL_IO_CUSTOM; }

bool serialMode() { return g_state.serialIoMode == SERIAL_IO_DIGITAL; }

bool superDigin() { return StartupStatus::get().ioLayer.serialBoardType == "SUPER_DIGIN"; }

// Bit port-1 of a serial image with count ports; -1 outside.
int serialBit(const std::atomic<uint32_t>& bits, const std::atomic<int>& count, int port)
{
    // The limit of 32 holds whatever the count says, since a shift by the full width of the word
    // is undefined. With bits 0110, port 3 shifts by 2 and reads 1.
    if (port < 1 || port > count.load() || port > 32) return -1;
    return static_cast<int>((bits.load() >> (port - 1)) & 1u);
}

void appendSerialBits(std::vector<int>& values, uint32_t bits, int count)
{
    for (int i = 0; i < count && i < 32; ++i) values.push_back(static_cast<int>((bits >> i) & 1u));
}

double serialValue(const std::atomic<double>* table, const std::atomic<int>& count, int port)
{
    // -1 stands for a port that does not exist, so callers must not take it for a measured value.
    if (port < 1 || port > count.load() || port > 16) return -1;
    return table[port - 1].load();
}

int appendSerialValues(std::vector<double>& values, const std::atomic<double>* table, const std::atomic<int>& count)
{
    // The count is read once, so the number returned matches the values appended even if the count
    // changes meanwhile.
    const int n = count.load() < 16 ? count.load() : 16;
    for (int i = 0; i < n; ++i) values.push_back(table[i].load());
    return n;
}

bool validWidth(int widthCode) { return widthCode == 1 || widthCode == 2; }

int digitalBatch(int board, std::vector<int>& values, bool outputs)
{
    // Appends to values without clearing it and returns the number of ports. The box answers for
    // board 1, EtherCAT boards for the others.
    const IoLayerState& s = g_state;
    if (s.exioPresent && board == 1) return outputs ? exio_read_all_do(values) : exio_read_all_di(values);
    if (s.ethercatIoPresent) {
        GPIO::EtherCat_IO_Base* b = boardOf(board);
        if (!b) return 0;
        return outputs ? b->readAllDO(values) : b->readAllDI(values);
    }
    // With only the box present, any other board number is empty. Without this line the call would
    // go on to the serial or custom source.
    if (s.exioPresent) return 0;
    if (serialMode()) {
        // The serial source is a single board, so the board number is not looked at; the custom
        // tables below do the same.
        SerialIoImages& img = serialIoImages();
        const int count = outputs ? img.doCount.load() : img.diCount.load();
        appendSerialBits(values, outputs ? img.doBits.load() : img.diBits.load(), count);
        return count;
    }
    if (customMode()) {
        const int* table = outputs ? s.customDo : s.customDi;
        const int count = outputs ? s.customDoCount : s.customDiCount;
        if (!table) return 0;
        // Only bit 0 of a custom entry counts as its state, so 3 reads as 1.
        for (int i = 0; i < count; ++i) values.push_back(table[i] & 1);
        return count;
    }
    return 0;
}

int groupRead(int kind, int widthCode, int group, int& bits)
{
    if (!validWidth(widthCode) || group < 1) return 0;
    const IoLayerState& s = g_state;
    int board = 0;
    int inBoard = group;
    // With a map the group number runs across all boards and has to be turned into a board and a
    // group on it. Without one, the serial or custom source is a single board, so the group is
    // used as given and board stays 0.
    if (s.exioPresent || s.ethercatIoPresent) {
        int source = 0;
        if (!IO_Find_Group(kind, widthCode, group, source, board, inBoard)) return 0;
    }
    std::vector<int> states;
    states.reserve(32);
    (void)digitalBatch(board, states, kind == IO_KIND_DO);
    const int n = 4 * widthCode;
    // Width code 2 means 8 ports, so group 3 starts at state 16. On a board with 20 outputs only
    // states 16 to 19 exist: they fill bits 0 to 3, bits 4 to 7 stay 0 and the result is 4.
    const int64_t start = static_cast<int64_t>(inBoard - 1) * n;
    int value = 0;
    int taken = 0;
    for (int i = 0; i < n && start + i < static_cast<int64_t>(states.size()); ++i) {
        // An absent entry (-1) reads as 1.
        if (states[static_cast<size_t>(start + i)] & 1) value |= 1 << i;
        ++taken;
    }
    // Written only here, so an invalid width or an unknown group leaves the caller's value alone.
    // A known group without any state sets it to 0 and returns 0.
    bits = value;
    return taken;
}

}  // namespace

IoLayerState& ioLayerState() { return g_state; }

// Replaces the whole record, which drops the board objects and forgets the custom tables. The
// tables belong to the caller and are not freed.
void resetIoLayer() { g_state = IoLayerState(); }

bool IO_Find_Port(int kind, int port, IoPortEntry& entry)
{
    // Ports count from 1, so port 1 is entry 0. On false the caller's entry is unchanged.
    if (kind < 0 || kind >= IO_KIND_COUNT) return false;
    const std::vector<IoPortEntry>& entries = g_state.map.entries[kind];
    if (port < 1 || static_cast<size_t>(port) > entries.size()) return false;
    entry = entries[static_cast<size_t>(port) - 1];
    return true;
}

bool IO_Find_Group(int kind, int widthCode, int group, int& source, int& board, int& groupInBoard)
{
    if (kind < 0 || kind >= IO_KIND_COUNT || !validWidth(widthCode) || group < 1) return false;
    const std::vector<int>& ports = g_state.map.boardPorts[kind];
    const int n = 4 * widthCode;
    // Walks the boards and takes off each one's groups until the rest falls on a board. With
    // boards of 16 and 8 ports and width 8, they have 2 and 1 groups, so group 3 becomes group 1
    // of board 2.
    int g = group;
    size_t running = 0;
    for (size_t b = 0; b < ports.size(); ++b) {
        // Sums the ports up to and including this board, so for a board with ports entries[running
        // - 1] is its own last entry and names its source.
        running += static_cast<size_t>(ports[b] > 0 ? ports[b] : 0);
        // Rounds up, so a partly filled last group counts: 20 ports at width 8 give 19 / 8 + 1 =
        // 3. A board without ports still uses up one group number.
        const int groups = ports[b] > 0 ? (ports[b] - 1) / n + 1 : 1;
        if (g > groups) {
            g -= groups;
            continue;
        }
        const std::vector<IoPortEntry>& entries = g_state.map.entries[kind];
        source = running > 0 && running <= entries.size() ? entries[running - 1].source : IO_SOURCE_ETHERCAT;
        board = static_cast<int>(b) + 1;
        groupInBoard = g;
        return true;
    }
    return false;
}

int Dig_IO_Out(int port, int value)
{
    IoPortEntry e;
    // A port the map holds never reaches the serial or custom branch, even when its board object
    // is missing; that case returns 0.
    if (IO_Find_Port(IO_KIND_DO, port, e)) {
        if (e.source == IO_SOURCE_EXIO) {
            exio_set_do(e.channel - 1, value);
            return 1;
        }
        GPIO::EtherCat_IO_Base* b = boardOf(e.board);
        if (!b) return 0;
        b->setDO(e.channel - 1, value);
        return 1;
    }
    const IoLayerState& s = g_state;
    if (serialMode() && port >= 1 && port <= 16) {
        if (superDigin())
            SuperDigin_SetDO(port, value);
        else
            PortBoard_SetDO(port, value);
        // 1 says that the write was handed to the board's driver. Its result is not looked at.
        return 1;
    }
    if (customMode() && s.customDo && port >= 1 && port <= s.customDoCount) {
        s.customDo[port - 1] = value;
        return 1;
    }
    return 0;
}

int Dig_IO_Read_Out(int port)
{
    IoPortEntry e;
    if (IO_Find_Port(IO_KIND_DO, port, e)) {
        if (e.source == IO_SOURCE_EXIO) return exio_get_do(e.channel - 1);
        GPIO::EtherCat_IO_Base* b = boardOf(e.board);
        return b ? b->getDO(e.channel - 1) : -1;
    }
    const IoLayerState& s = g_state;
    if (serialMode()) return serialBit(serialIoImages().doBits, serialIoImages().doCount, port);
    if (customMode() && s.customDo && port >= 1 && port <= s.customDoCount) return s.customDo[port - 1] & 1;
    return -1;
}

int Dig_IO_Read_In(int port)
{
    IoPortEntry e;
    if (IO_Find_Port(IO_KIND_DI, port, e)) {
        if (e.source == IO_SOURCE_EXIO) return exio_get_di(e.channel - 1);
        GPIO::EtherCat_IO_Base* b = boardOf(e.board);
        return b ? b->getDI(e.channel - 1) : -1;
    }
    const IoLayerState& s = g_state;
    // Reading inputs depends on the serialExtension setting, not on the serial mode. In custom
    // mode a port that the serial image does not have goes on to the custom table; otherwise its
    // -1 is the answer.
    if (StartupStatus::get().ioLayer.serialExtension) {
        const int v = serialBit(serialIoImages().diBits, serialIoImages().diCount, port);
        if (v >= 0 || !customMode()) return v;
    }
    if (customMode() && s.customDi && port >= 1 && port <= s.customDiCount) return s.customDi[port - 1] & 1;
    return -1;
}

int Ana_IO_Out(int port, double value)
{
    log_i("io", "AO端口%d输出%f", port, value);
    // Comes before the map. The checkout sets this flag only when the map had no analog port, so
    // no mapped port is hidden by it.
    if (g_state.serialAnalogConnected) {
        if (port < 1 || port > 16) return 0;
        const std::string& type = StartupStatus::get().ioLayer.analogBoardType;
        if (type == "SUPER_ANAIO")
            IO_Extension_Tty_Super_anaOut(port - 1, value);
        else if (type == "DAC_ANAIO")
            DacAnaio_SetAO(port - 1, value);
        log_i("io", "串口AO端口%d输出%f完成", port, value);
        return 1;
    }
    IoPortEntry e;
    if (!IO_Find_Port(IO_KIND_AO, port, e)) return 0;
    if (e.source == IO_SOURCE_EXIO) {
        // The box's image takes its volts as float, so the value loses precision here; an EtherCAT
        // board gets the full double.
        exio_set_ao(e.channel - 1, static_cast<float>(value));
        return 1;
    }
    GPIO::EtherCat_IO_Base* b = boardOf(e.board);
    if (!b) return 0;
    b->setAO(e.channel - 1, value);
    return 1;
}

double Ana_IO_Read_Out(int port)
{
    // Uses the same precedence as Ana_IO_Out, so a value is read back from the source it was
    // written to.
    if (g_state.serialAnalogConnected) return serialValue(serialIoImages().ao, serialIoImages().aoCount, port);
    IoPortEntry e;
    if (!IO_Find_Port(IO_KIND_AO, port, e)) return -1;
    if (e.source == IO_SOURCE_EXIO) return exio_get_ao(e.channel - 1);
    GPIO::EtherCat_IO_Base* b = boardOf(e.board);
    return b ? b->getAO(e.channel - 1) : -1;
}

double Ana_IO_Read_In(int port)
{
    if (g_state.serialAnalogConnected) return serialValue(serialIoImages().ai, serialIoImages().aiCount, port);
    IoPortEntry e;
    if (!IO_Find_Port(IO_KIND_AI, port, e)) return -1;
    if (e.source == IO_SOURCE_EXIO) return exio_get_ai(e.channel - 1);
    GPIO::EtherCat_IO_Base* b = boardOf(e.board);
    return b ? b->getAI(e.channel - 1) : -1;
}

int Dig_IO_Group_Out(int widthCode, int group, int bits)
{
    if (!validWidth(widthCode) || group < 1) return 0;
    int source = 0, board = 0, inBoard = 0;
    if (IO_Find_Group(IO_KIND_DO, widthCode, group, source, board, inBoard)) {
        if (source == IO_SOURCE_EXIO) {
            // Groups count from 1 on a board but from 0 in the image and in the board objects.
            exio_set_do_group(widthCode, inBoard - 1, bits);
            return 1;
        }
        GPIO::EtherCat_IO_Base* b = boardOf(board);
        // A group on a board without outputs addresses nothing.
        if (!b || g_state.map.boardPorts[IO_KIND_DO][static_cast<size_t>(board) - 1] == 0) return 0;
        b->setDOGroup(widthCode, inBoard - 1, bits);
        return 1;
    }
    const IoLayerState& s = g_state;
    // Four groups of 8 fill the 32-bit word exactly: the largest shift is 8 x 3 = 24. A higher
    // group would shift past its end.
    if (serialMode() && group <= 4) {
        const int shift = 4 * widthCode * (group - 1);
        const uint32_t mask = (widthCode == 1 ? 0xFu : 0xFFu) << shift;
        // Width code 1, group 3 and bits 5 give shift 8, mask 0xF00 and value 0x500. The mask also
        // cuts off bits above the group's width, so 0x15 writes the same 0x500.
        const uint32_t value = (static_cast<uint32_t>(bits) << shift) & mask;
        if (superDigin())
            SuperDigin_SetDOMasked(static_cast<int>(mask & 0xFFFF), static_cast<int>(value & 0xFFFF));
        else
            (void)PortBoard_SetDOMasked(static_cast<int>(mask & 0xFFF), static_cast<int>(value & 0xFFF));
        return 1;
    }
    if (customMode() && s.customDo) {
        const int n = 4 * widthCode;
        // Group 2 at width 8 covers ports 9 to 16. With a table of 12 only ports 9 to 12 are
        // written, and one written port is enough for the result 1. The 64-bit product keeps a
        // huge group number from wrapping into the table.
        const int64_t first = static_cast<int64_t>(group - 1) * n + 1;
        int written = 0;
        for (int i = 0; i < n; ++i) {
            const int64_t p = first + i;
            if (p < 1 || p > s.customDoCount) continue;
            s.customDo[p - 1] = (bits >> i) & 1;
            ++written;
        }
        return written > 0 ? 1 : 0;
    }
    return 0;
}

int Dig_IO_Group_Read_Out(int widthCode, int group, int& bits) { return groupRead(IO_KIND_DO, widthCode, group, bits); }

int Dig_IO_Group_Read_In(int widthCode, int group, int& bits) { return groupRead(IO_KIND_DI, widthCode, group, bits); }

int Dig_IO_Read_BatchOut(int board, std::vector<int>& values) { return digitalBatch(board, values, true); }

int Dig_IO_Read_BatchIn(int board, std::vector<int>& values) { return digitalBatch(board, values, false); }

int Ana_IO_Read_BatchOut(int board, std::vector<double>& values)
{
    log_i("io", "批量读取AO端口输出");
    if (g_state.serialAnalogConnected) return appendSerialValues(values, serialIoImages().ao, serialIoImages().aoCount);
    if (g_state.exioPresent && board == 1) return exio_read_all_ao(values);
    // Needs no test for EtherCAT: without its IO no board objects are created, and boardOf gives
    // null.
    GPIO::EtherCat_IO_Base* b = boardOf(board);
    return b ? b->readAllAO(values) : 0;
}

int Ana_IO_Read_BatchIn(int board, std::vector<double>& values)
{
    log_i("io", "批量读取AO端口输入");
    if (g_state.serialAnalogConnected) return appendSerialValues(values, serialIoImages().ai, serialIoImages().aiCount);
    if (g_state.exioPresent && board == 1) return exio_read_all_ai(values);
    GPIO::EtherCat_IO_Base* b = boardOf(board);
    return b ? b->readAllAI(values) : 0;
}

int IO_Get_BoardNum(int kind)
{
    const IoLayerState& s = g_state;
    if (kind == IO_KIND_DI || kind == IO_KIND_DO) {
        // The serial or custom source counts as one board.
        if (!s.exioPresent && !s.ethercatIoPresent) return 1;
        // Counts each board in the map, also one that has no port of this kind, so the result is
        // the highest board number a batch read can use.
        return static_cast<int>(s.map.boardPorts[kind].size());
    }
    if (kind == IO_KIND_AI || kind == IO_KIND_AO) {
        if (s.serialAnalogConnected) return 1;
        return static_cast<int>(s.map.boardPorts[kind].size());
    }
    return 0;
}

int setCustomIoOutputs(int count, int* values)
{
    IoLayerState& s = g_state;
    // The mode is tested before the arguments, so outside custom mode the answer is -103 even for
    // a null table. The checkout sets the mode, so tables can only be registered after it.
    if (s.serialIoMode != SERIAL_IO_CUSTOM) return -103;
    if (count <= 0 || !values) return -101;
    // Keeps the pointer and copies nothing: output calls write straight into the caller's array,
    // which must hold count values and stay alive as long as the layer uses it. A second call
    // replaces the table.
    s.customDo = values;
    s.customDoCount = count;
    return 0;
}

int setCustomIoInputs(int count, int* values)
{
    IoLayerState& s = g_state;
    if (s.serialIoMode != SERIAL_IO_CUSTOM) return -103;
    if (count <= 0 || !values) return -101;
    // Also kept by pointer, so what the caller later stores in its array is what the next input
    // read returns.
    s.customDi = values;
    s.customDiCount = count;
    return 0;
}

// Only stores the switch. It does not touch exioPresent, so a box already in the map stays there.
void setExioEnabled(int on) { g_exioEnabled = on != 0; }

bool exioEnabled() { return g_exioEnabled.load(); }
