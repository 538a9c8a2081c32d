/*
 * Maps the channel numbers of a board onto bits, bytes and words of one EtherCAT module's process
 * data. Small layout structs with static functions do the arithmetic for one arrangement each;
 * BoardOf joins an output, an input and two analog layouts into a board class at compile time, and
 * createEcIoBoard chooses the combination and the analog scale from the slave's type name. The
 * layouts hold no state: a call goes from the virtual method to the layout, which tests the
 * channel and the variable before it uses the SlaveHandle. Where a board has no such layout, the
 * base class answers.
 */
#include "io/ec_io_board.h"

#include <cstdint>
#include <type_traits>

#include "ethercat/slave_handle.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"

namespace GPIO {

namespace {

// Upper end of the range callers may write, in analog units before scaling; at 409.6 counts per
// unit it becomes 4096 counts.
constexpr int kAnalogMax = 10;

// The bit of an 8-, 16- or 32-bit value; false for a channel outside it.
bool bitOf(int channel, int width) { return channel >= 0 && channel < width; }

// The bits a single-channel write puts into the bit's mask.
uint32_t bitValue(int value, uint32_t mask) { return value == 1 ? mask : 0u; }

// The field of width 4 x widthCode at group g of a word of `width` bits; false when it does
// not lie inside the word (negative groups, width codes other than 1 and 2).
bool groupField(int widthCode, int group, int width, int& shift, uint32_t& mask)
{
    // Limiting the code to 1 and 2 keeps size at 4 or 8, so the division and the shifts below are
    // well defined.
    if ((widthCode != 1 && widthCode != 2) || group < 0) return false;
    const int size = 4 * widthCode;
    // A 16-bit word has two 8-bit groups, 0 and 1; group 2 would start at bit 16 and is refused.
    if (group >= width / size) return false;
    shift = size * group;
    // Width code 2 and group 1 give size 8, shift 8 and mask 0xFF00.
    mask = ((1u << size) - 1u) << shift;
    return true;
}

// Appends bit 0 first, so that list order is channel order; entries already in the vector stay in
// front.
void appendBits(std::vector<int>& values, uint32_t word, int count)
{
    for (int i = 0; i < count; ++i) values.push_back(static_cast<int>((word >> i) & 1u));
}

// Byte-wise digital IO: byte k (1-based) holds channels 8(k-1) .. 8k-1.
struct ByteOut {
    static void set(SlaveHandle& s, int c, int v)
    {
        // This test has to come first: -1 / 8 is 0, so a negative channel would pick byte 1 and
        // then shift by a negative count.
        if (c < 0) return;
        const int k = c / 8 + 1;
        if (s.isNullIoOut_8Bit(k)) return;
        // Channel 10 lies in byte 2 at bit 2, which gives mask 0x04.
        const uint32_t mask = 1u << (c % 8);
        // The value 1 switches the output on; any other value, 2 or -1 included, switches it off.
        s.changeIoOut_8Bit(k, mask, bitValue(v, mask));
    }
    static int get(SlaveHandle& s, int c)
    {
        if (c < 0) return -1;
        const int k = c / 8 + 1;
        // The -1 for a missing byte stays distinct from the two levels 0 and 1.
        if (s.isNullIoOut_8Bit(k)) return -1;
        return (s.getIoOut_8Bit(k) >> (c % 8)) & 1;
    }
    static void group(SlaveHandle& s, int w, int g, int bits)
    {
        if ((w != 1 && w != 2) || g < 0) return;
        // Two 4-bit groups share a byte: width code 1 with group 3 gives 3 / 2 + 1 = byte 2, width
        // code 2 with group 3 gives byte 4. The product is formed in 64 bits because doubling a
        // group number can exceed int.
        const int k = static_cast<int>(static_cast<int64_t>(w) * g / 2 + 1);
        if (s.isNullIoOut_8Bit(k)) return;
        if (w == 1) {
            // Even groups take the low half of the byte, odd groups the high half; the other half
            // is outside the mask and keeps its state.
            const int shift = 4 * (g % 2);
            s.changeIoOut_8Bit(k, 0xFu << shift, (static_cast<uint32_t>(bits) & 0xFu) << shift);
        } else {
            s.changeIoOut_8Bit(k, 0xFFu, static_cast<uint32_t>(bits) & 0xFFu);
        }
    }
    // A missing byte still adds eight entries of -1, so the channels of later bytes keep their
    // positions. The result is the size of the whole vector, which equals the channel count when
    // the caller passes an empty one.
    static int readAll(SlaveHandle& s, std::vector<int>& v)
    {
        const int n = s.getIoOut_8BitNum();
        for (int k = 1; k <= n; ++k) {
            if (s.isNullIoOut_8Bit(k))
                v.insert(v.end(), 8, -1);
            else
                appendBits(v, static_cast<uint32_t>(s.getIoOut_8Bit(k)), 8);
        }
        return static_cast<int>(v.size());
    }
};

// Uses the same byte and bit arithmetic as ByteOut on the input variables; inputs have no write
// operations.
struct ByteIn {
    static int get(SlaveHandle& s, int c)
    {
        if (c < 0) return -1;
        const int k = c / 8 + 1;
        if (s.isNullIoIn_8Bit(k)) return -1;
        return (s.getIoIn_8Bit(k) >> (c % 8)) & 1;
    }
    static int readAll(SlaveHandle& s, std::vector<int>& v)
    {
        const int n = s.getIoIn_8BitNum();
        for (int k = 1; k <= n; ++k) {
            if (s.isNullIoIn_8Bit(k))
                v.insert(v.end(), 8, -1);
            else
                appendBits(v, static_cast<uint32_t>(s.getIoIn_8Bit(k)), 8);
        }
        return static_cast<int>(v.size());
    }
};

// One output word of 16 or 32 bits; the batch read lists 16 channels either way.
template <int Width>
struct WordOut {
    static bool absent(SlaveHandle& s) { return Width == 16 ? s.isNullIoOut_16Bit() : s.isNullIoOut_32Bit(); }
    static int32_t read(SlaveHandle& s) { return Width == 16 ? s.getIoOut_16Bit() : s.getIoOut_32Bit(); }
    // The mask names the bits that may change and bits holds their new states; both are already in
    // position within the word.
    static void change(SlaveHandle& s, uint32_t mask, uint32_t bits)
    {
        if (Width == 16)
            s.changeIoOut_16Bit(mask, bits);
        else
            s.changeIoOut_32Bit(mask, bits);
    }
    static void set(SlaveHandle& s, int c, int v)
    {
        // The range test must precede the mask, since shifting a 32-bit one by 32 or more, or by a
        // negative count, is undefined.
        if (absent(s) || !bitOf(c, Width)) return;
        const uint32_t mask = 1u << c;
        change(s, mask, bitValue(v, mask));
    }
    static int get(SlaveHandle& s, int c)
    {
        if (absent(s) || !bitOf(c, Width)) return -1;
        // The cast to unsigned keeps the sign bit of a word from being copied down by the shift.
        return static_cast<int>((static_cast<uint32_t>(read(s)) >> c) & 1u);
    }
    static void group(SlaveHandle& s, int w, int g, int bits)
    {
        int shift = 0;
        uint32_t mask = 0;
        // A field outside the word changes nothing.
        if (absent(s) || !groupField(w, g, Width, shift, mask)) return;
        // The mask cuts off surplus bits: width code 1, group 2 and bits 0x1F give 0x1F00 & 0x0F00
        // = 0x0F00, so group 3 is not touched.
        change(s, mask, (static_cast<uint32_t>(bits) << shift) & mask);
    }
    // A missing word adds no entries and gives 0, unlike the byte layouts, which fill up with -1.
    // The result counts the entries added here, not the size of the vector.
    static int readAll(SlaveHandle& s, std::vector<int>& v)
    {
        if (absent(s)) return 0;
        appendBits(v, static_cast<uint32_t>(read(s)), 16);
        return 16;
    }
};

template <int Width>
struct WordIn {
    static bool absent(SlaveHandle& s) { return Width == 16 ? s.isNullIoIn_16Bit() : s.isNullIoIn_32Bit(); }
    static int32_t read(SlaveHandle& s) { return Width == 16 ? s.getIoIn_16Bit() : s.getIoIn_32Bit(); }
    static int get(SlaveHandle& s, int c)
    {
        if (absent(s) || !bitOf(c, Width)) return -1;
        return static_cast<int>((static_cast<uint32_t>(read(s)) >> c) & 1u);
    }
    static int readAll(SlaveHandle& s, std::vector<int>& v)
    {
        if (absent(s)) return 0;
        appendBits(v, static_cast<uint32_t>(read(s)), 16);
        return 16;
    }
};

// The port is the 1-based number of the analog output, so channel 0 is reported as port 1.
void sendLimitMessage(int code, int port, double requested)
{
    MessageRecord record;
    record.setMsg(code, port);
    // The parameter loses the fraction, 12.7 becoming 12, while the text is formatted with the
    // full value.
    record.param.push_back(static_cast<int>(requested));
    formatMessage(record.text, record.text, port, requested);
    sendMsgToTeachBox(record, false);
}

// Analog channels in counts; the board's scale turns them into 0..10.
struct AnalogOut {
    static void set(SlaveHandle& s, int c, double x, double scale)
    {
        // The largest int is refused because the step to the 1-based number would overflow.
        if (c < 0 || c == INT32_MAX) return;
        const int k = c + 1;
        // Tested before the limits, so a channel the module lacks causes no limit message.
        if (s.isNullIoAnaOut(k)) return;
        // NaN compares false both ways; it is clamped like a low value.
        if (x > kAnalogMax) {
            // A value above the range is reported and then written as the maximum, not rejected:
            // 12.5 goes out as 10.
            sendLimitMessage(MSG_AO_ABOVE_LIMIT, k, x);
            x = kAnalogMax;
        } else if (!(x >= 0)) {
            sendLimitMessage(MSG_AO_BELOW_LIMIT, k, x);
            x = 0;
        }
        // The clamping above must come first, because converting a negative double to unsigned is
        // undefined. The fraction of a count is dropped: 2.5 x 409.6 gives 1024.
        s.setIoAnaOut(k, static_cast<int32_t>(static_cast<uint32_t>(x * scale) & 0xFFFFu));
    }
    static double get(SlaveHandle& s, int c, double scale)
    {
        if (c < 0 || c == INT32_MAX || s.isNullIoAnaOut(c + 1)) return -1;
        // Read as unsigned, so counts from 32768 up stay positive and -1 remains free for a
        // missing channel; 2048 counts at 409.6 are 5.0.
        return static_cast<uint16_t>(s.getIoAnaOut(c + 1)) / scale;
    }
    static int readAll(SlaveHandle& s, std::vector<double>& v, double scale)
    {
        const int n = s.getIoAnaOutNum();
        // The variables are numbered from 1, the list from 0; a missing one gets a -1 entry to
        // keep the positions.
        for (int k = 1; k <= n; ++k)
            v.push_back(s.isNullIoAnaOut(k) ? -1.0 : static_cast<uint16_t>(s.getIoAnaOut(k)) / scale);
        return static_cast<int>(v.size());
    }
};

struct AnalogIn {
    static double get(SlaveHandle& s, int c, double scale)
    {
        if (c < 0 || c == INT32_MAX || s.isNullIoAnaIn(c + 1)) return -1;
        return static_cast<uint16_t>(s.getIoAnaIn(c + 1)) / scale;
    }
    static int readAll(SlaveHandle& s, std::vector<double>& v, double scale)
    {
        const int n = s.getIoAnaInNum();
        for (int k = 1; k <= n; ++k)
            v.push_back(s.isNullIoAnaIn(k) ? -1.0 : static_cast<uint16_t>(s.getIoAnaIn(k)) / scale);
        return static_cast<int>(v.size());
    }
};

// Empty markers that BoardOf compares its parameters with; they need no functions because calls on
// them are never instantiated.
struct NoDigital {};
struct NoAnalog {};

}  // namespace

// The pointer is stored unchecked. The base operations do not use it, but BoardOf dereferences it
// for each layout call, so a board with IO needs a non-null slave.
EtherCat_IO_Base::EtherCat_IO_Base(int ioSlaveIndex, SlaveHandle* slave, double analogScale)
    : m_ioSlaveIndex(ioSlaveIndex), m_analogScale(analogScale), m_slave(slave)
{}
EtherCat_IO_Base::~EtherCat_IO_Base() = default;

void EtherCat_IO_Base::setDO(int, int) {}
int EtherCat_IO_Base::getDO(int) { return -1; }
void EtherCat_IO_Base::setDOGroup(int, int, int) {}
int EtherCat_IO_Base::readAllDO(std::vector<int>&) { return 0; }
int EtherCat_IO_Base::getDI(int) { return -1; }
int EtherCat_IO_Base::readAllDI(std::vector<int>&) { return 0; }
void EtherCat_IO_Base::setAO(int, double) {}
double EtherCat_IO_Base::getAO(int) { return -1; }
int EtherCat_IO_Base::readAllAO(std::vector<double>&) { return 0; }
double EtherCat_IO_Base::getAI(int) { return -1; }
int EtherCat_IO_Base::readAllAI(std::vector<double>&) { return 0; }

namespace {

// A board from one output, one input and one analog layout; the base class answers for
// the layouts a module does not have.
template <class Out, class In, class AnaOut, class AnaIn>
class BoardOf : public EtherCat_IO_Base {
public:
    BoardOf(int index, SlaveHandle* s, double scale) : EtherCat_IO_Base(index, s, scale) {}

    void setDO(int c, int v) override
    {
        // It has to be if constexpr: with a plain if, NoDigital::set would be instantiated and
        // fail to compile.
        if constexpr (!std::is_same_v<Out, NoDigital>) Out::set(*slave(), c, v);
    }
    int getDO(int c) override
    {
        // The else is needed as well, since a return placed after the if would still be compiled
        // for NoDigital.
        if constexpr (std::is_same_v<Out, NoDigital>)
            return EtherCat_IO_Base::getDO(c);
        else
            return Out::get(*slave(), c);
    }
    void setDOGroup(int w, int g, int bits) override
    {
        if constexpr (!std::is_same_v<Out, NoDigital>) Out::group(*slave(), w, g, bits);
    }
    int readAllDO(std::vector<int>& v) override
    {
        if constexpr (std::is_same_v<Out, NoDigital>)
            return EtherCat_IO_Base::readAllDO(v);
        else
            return Out::readAll(*slave(), v);
    }
    int getDI(int c) override
    {
        if constexpr (std::is_same_v<In, NoDigital>)
            return EtherCat_IO_Base::getDI(c);
        else
            return In::get(*slave(), c);
    }
    int readAllDI(std::vector<int>& v) override
    {
        if constexpr (std::is_same_v<In, NoDigital>)
            return EtherCat_IO_Base::readAllDI(v);
        else
            return In::readAll(*slave(), v);
    }
    void setAO(int c, double x) override
    {
        if constexpr (!std::is_same_v<AnaOut, NoAnalog>) AnaOut::set(*slave(), c, x, analogScale());
    }
    double getAO(int c) override
    {
        if constexpr (std::is_same_v<AnaOut, NoAnalog>)
            return EtherCat_IO_Base::getAO(c);
        else
            return AnaOut::get(*slave(), c, analogScale());
    }
    int readAllAO(std::vector<double>& v) override
    {
        if constexpr (std::is_same_v<AnaOut, NoAnalog>)
            return EtherCat_IO_Base::readAllAO(v);
        else
            return AnaOut::readAll(*slave(), v, analogScale());
    }
    double getAI(int c) override
    {
        if constexpr (std::is_same_v<AnaIn, NoAnalog>)
            return EtherCat_IO_Base::getAI(c);
        else
            return AnaIn::get(*slave(), c, analogScale());
    }
    int readAllAI(std::vector<double>& v) override
    {
        if constexpr (std::is_same_v<AnaIn, NoAnalog>)
            return EtherCat_IO_Base::readAllAI(v);
        else
            return AnaIn::readAll(*slave(), v, analogScale());
    }
};

}  // namespace

using EtherCat_IO_Korval = BoardOf<WordOut<16>, WordIn<16>, AnalogOut, AnalogIn>;
using EtherCat_IO_Korval_8bit = BoardOf<ByteOut, ByteIn, NoAnalog, NoAnalog>;
using EtherCat_IO_Itegva = BoardOf<ByteOut, ByteIn, NoAnalog, NoAnalog>;
using EtherCat_IO_YanWei = BoardOf<WordOut<16>, WordIn<16>, AnalogOut, AnalogIn>;
using EtherCat_IO_XiLing = BoardOf<WordOut<16>, WordIn<16>, AnalogOut, NoAnalog>;
using EtherCat_IO_GPG = BoardOf<WordOut<16>, WordIn<16>, NoAnalog, NoAnalog>;
using EtherCat_IO_LeadShine = BoardOf<ByteOut, WordIn<16>, NoAnalog, NoAnalog>;
using EtherCat_IO_Mecat = BoardOf<WordOut<32>, WordIn<32>, NoAnalog, NoAnalog>;
using EtherCat_IO_HuaTai = BoardOf<ByteOut, ByteIn, AnalogOut, AnalogIn>;

// Names are compared exactly, case included. The result is never null, so callers can use the
// board without a test.
std::unique_ptr<EtherCat_IO_Base> createEcIoBoard(const std::string& t, int index, SlaveHandle* s)
{
    if (t == "KORVAL_IO_A1" || t == "KORVAL_IO_A1_PWM" || t == "KORVAL_IO_A2" || t == "KORVAL_IO_A3" ||
        t == "KORVAL_IO_A4" || t == "SimuIO")
        return std::make_unique<EtherCat_IO_Korval>(index, s, 409.6);
    // With no analog layout, the scale 1.0 enters no conversion.
    if (t == "KORVAL_IO_A2B" || t == "KORVAL_IO_A3B") return std::make_unique<EtherCat_IO_Korval_8bit>(index, s, 1.0);
    if (t == "ITEGVA") return std::make_unique<EtherCat_IO_Itegva>(index, s, 1.0);
    if (t == "YANWEI_CATIOA") return std::make_unique<EtherCat_IO_YanWei>(index, s, 409.6);
    // Here 10 units are 4000 counts instead of 4096, and analog inputs are answered by the base
    // class.
    if (t == "XILING_EJ1861") return std::make_unique<EtherCat_IO_XiLing>(index, s, 400.0);
    if (t == "GPG_16DI_16DO") return std::make_unique<EtherCat_IO_GPG>(index, s, 1.0);
    if (t == "LEADSHINE_EM32DX_E1") return std::make_unique<EtherCat_IO_LeadShine>(index, s, 1.0);
    if (t == "MECAT1000" || t == "MECAT_OLD") return std::make_unique<EtherCat_IO_Mecat>(index, s, 1.0);
    if (t == "HUATAI") return std::make_unique<EtherCat_IO_HuaTai>(index, s, 409.6);
    return std::make_unique<EtherCat_IO_Base>(index, s, 1.0);
}

}  // namespace GPIO
