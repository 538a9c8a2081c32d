/*
 * Talks to the serial IO devices: digital and analog boards, a pulse module and a PLC. An exchange
 * normally takes a semaphore, opens the UART, writes a request, reads the answer, closes the UART
 * and releases the semaphore; serialTransaction does this for the simple cases, and functions
 * needing several transfers in one go do it themselves. Answers are checked for length, header and
 * checksum before their data is used. The image task polls the configured boards and stores the
 * results in g_images, where a count of 0 marks data that is not valid. Line parameters and board
 * types are read from the start-up settings on each call.
 */
#include "io/serial_io.h"

#include <cmath>
#include <cstring>

#include "foundation/controller_state.h"
#include "foundation/io/checksum.h"
#include "foundation/io/uart.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "io/logical_io.h"
#include "io/steady_ms.h"

namespace {

// Longest wait for a busy line; after it the operation is given up rather than queued.
constexpr double kSemTimeoutSec = 2.0;
// Waits handed to uartRead in microseconds: a device may take 1 s to start its answer, but only 50
// ms between bytes, so a cut-off answer is noticed quickly.
constexpr long kFirstByteUs = 1000000;
constexpr long kFurtherByteUs = 50000;
constexpr int kPortBoardSleepMs = 10;

SerialIoImages g_images;

const IoLayerSettings& settings() { return StartupStatus::get().ioLayer; }

// High byte first, as Modbus orders its data words: 5000 (0x1388) is stored as 13 88.
void putWord(uint8_t* p, int v)
{
    p[0] = static_cast<uint8_t>((v >> 8) & 0xFF);
    p[1] = static_cast<uint8_t>(v & 0xFF);
}

// The CRC goes low byte first, the reverse of the data words. The frame needs room for two bytes
// beyond length.
void putCrc(uint8_t* frame, int length)
{
    const uint16_t crc = crc16Modbus(frame, static_cast<uint16_t>(length));
    frame[length] = static_cast<uint8_t>(crc & 0xFF);
    frame[length + 1] = static_cast<uint8_t>(crc >> 8);
}

// Skips the address, function and byte count: word 0 is in bytes 3 and 4, word 1 in bytes 5 and 6.
int answerWord(const uint8_t* answer, int index) { return answer[3 + 2 * index] << 8 | answer[4 + 2 * index]; }

// The limit messages of an analog write; the value written is then the limit.
double limitedVolts(int channel, double volts)
{
    int code = 0;
    double limited = volts;
    if (volts > 10) {
        code = MSG_AO_ABOVE_LIMIT;
        limited = 10;
    } else if (!(volts >= 0)) {
        // The negated comparison also sends NaN here, so it is written as 0 V.
        code = MSG_AO_BELOW_LIMIT;
        limited = 0;
    }
    if (code != 0) {
        MessageRecord record;
        record.setMsg(code, channel + 1);
        // Converting NaN or infinity to int is undefined, so the message carries 0 instead.
        record.param.push_back(std::isfinite(volts) ? static_cast<int>(volts) : 0);
        formatMessage(record.text, record.text, channel + 1, volts);
        sendMsgToTeachBox(record, false);
    }
    return limited;
}

// Length of the status answer: three header bytes, the outputs, the inputs and a checksum, with
// two bytes each for 12 ports and one each for 8. 0 means the configured type is not one of these
// boards, and callers test for that.
int portBoardStatusLength()
{
    const std::string& type = settings().serialBoardType;
    if (type == "12_port") return 8;
    if (type == "8_port") return 6;
    return 0;
}

uint8_t sum8(const uint8_t* p, int n)
{
    unsigned s = 0;
    for (int i = 0; i < n; ++i) s += p[i];
    return static_cast<uint8_t>(s & 0xFF);
}

// Six bytes, the last being the low byte of the sum of the five before it. The status query 0x0D
// with parameter 1 gives AA BB 01 0D 01 74.
void portBoardFrame(uint8_t* out, int command, int parameter)
{
    out[0] = 0xAA;
    out[1] = 0xBB;
    out[2] = 0x01;
    out[3] = static_cast<uint8_t>(command);
    out[4] = static_cast<uint8_t>(parameter);
    out[5] = sum8(out, 5);
}

bool portBoardAnswerOk(const uint8_t* a, int got, int length)
{
    // The length test comes first because a length of 0 would make the checksum index negative.
    return length > 0 && got == length && a[0] == 0xCC && a[1] == 0xDD && a[2] == 0x01 &&
           a[length - 1] == sum8(a, length - 1);
}

// The status answer: its length, 0 without a valid one (-2 semaphore time-out).
int portBoardStatus(uint8_t* answer)
{
    const int length = portBoardStatusLength();
    // With another board type nothing is sent at all.
    if (length == 0) return 0;
    uint8_t query[6];
    portBoardFrame(query, 0x0D, 0x01);
    const int got = serialTransaction(portBoardSem(), digitalSerialLine(), query, 6, answer, length, kPortBoardSleepMs);
    // Kept apart from a bad answer because PortBoard_ReadImage treats the two differently.
    if (got == SERIAL_SEM_TIMEOUT) return SERIAL_SEM_TIMEOUT;
    return portBoardAnswerOk(answer, got, length) ? length : 0;
}

void portBoardBits(const uint8_t* a, int length, uint32_t& outputs, uint32_t& inputs)
{
    if (length == 8) {
        // Bit 0 is port 1. Ports 9 to 12 are in the low half of the second byte: 0x01 and 0x02
        // give 0x201, so ports 1 and 10 are on.
        outputs = static_cast<uint32_t>(a[3] | (a[4] & 0x0F) << 8);
        inputs = static_cast<uint32_t>(a[5] | (a[6] & 0x0F) << 8);
    } else {
        outputs = a[3];
        inputs = a[4];
    }
}

int portBoardBit(int port, bool input)
{
    const int length = portBoardStatusLength();
    const int ports = length == 8 ? 12 : 8;
    // The port is checked before any traffic, so a wrong number costs no time on the line.
    if (length == 0 || port < 1 || port > ports) return -1;
    uint8_t a[8];
    // A semaphore time-out and an invalid answer both differ from length and end as -1.
    if (portBoardStatus(a) != length) return -1;
    uint32_t outputs = 0, inputs = 0;
    portBoardBits(a, length, outputs, inputs);
    return static_cast<int>(((input ? inputs : outputs) >> (port - 1)) & 1u);
}

// A write to the analog line's device without an answer (the pulse module).
void pulseModuleSend(const std::string& command)
{
    // The module is on the analog board's UART, so it shares that board's semaphore; otherwise its
    // text could mix with a poll by the image task.
    sem_t* sem = analogLineSem();
    if (takeSem(sem, kSemTimeoutSec) != 0) {
        log_e("io", "脉冲模块串口被占用,未发送%s", command.c_str());
        return;
    }
    const int fd = uartOpen(settings().analogPortIndex, 9600, 8, 1, 0, 0);
    if (fd >= 0) {
        // An empty command, which xylFrequencyCommand gives for a frequency it cannot express,
        // sends nothing.
        if (!command.empty()) (void)uartWrite(fd, command.data(), static_cast<int>(command.size()));
        uartClose(fd);
    }
    sem_post(sem);
    sleepMs(5);
}

}  // namespace

SerialIoImages& serialIoImages() { return g_images; }

void resetSerialIoImages()
{
    g_images.doBits = 0;
    g_images.diBits = 0;
    g_images.doCount = 0;
    g_images.diCount = 0;
    for (auto& v : g_images.ao) v = 0;
    for (auto& v : g_images.ai) v = 0;
    g_images.aoCount = 0;
    g_images.aiCount = 0;
}

// Built anew for each transaction, so it reflects the current settings. Flow control keeps the
// default of SerialLine.
SerialLine digitalSerialLine()
{
    const IoLayerSettings& s = settings();
    SerialLine l;
    l.port = s.serialPortIndex;
    l.baudRate = s.serialBaudRate;
    l.dataBits = s.serialDataBits;
    l.stopBits = s.serialStopBits;
    l.parity = s.serialParity;
    return l;
}

// Only port and baud rate are configurable here; the other parameters keep their defaults.
SerialLine analogSerialLine()
{
    const IoLayerSettings& s = settings();
    SerialLine l;
    l.port = s.analogPortIndex;
    l.baudRate = s.analogBaudRate;
    return l;
}

// Created on first use and never released: tasks may use them while the process exits.
sem_t* dacSem()
{
    // The count starts at 1, so one task at a time can hold the line.
    static sem_t* sem = newSem(0, 1);
    return sem;
}

sem_t* modbusBoardSem()
{
    static sem_t* sem = newSem(0, 1);
    return sem;
}

sem_t* portBoardSem()
{
    static sem_t* sem = newSem(0, 1);
    return sem;
}

// The semaphore of whichever board is configured on the analog line. Code that opens this line for
// another device must take this one.
sem_t* analogLineSem() { return settings().analogBoardType == "DAC_ANAIO" ? dacSem() : modbusBoardSem(); }

int serialTransaction(sem_t* sem, const SerialLine& line, const uint8_t* request, int requestLength, uint8_t* answer,
                      int answerLength, int sleepBeforeMs)
{
    // The result is the number of bytes received, 0 when the port does not open or no answer is
    // wanted, or SERIAL_SEM_TIMEOUT. Callers compare it with the expected length, so these cases
    // fail the same test.
    if (takeSem(sem, kSemTimeoutSec) != 0) return SERIAL_SEM_TIMEOUT;
    // The pause lies inside the semaphore, so it separates this request from the previous user's
    // traffic.
    if (sleepBeforeMs > 0) sleepMs(static_cast<unsigned>(sleepBeforeMs));
    int got = 0;
    const int fd = uartOpen(line.port, line.baudRate, line.dataBits, line.stopBits, line.parity, line.flowControl);
    if (fd >= 0) {
        (void)uartWrite(fd, request, requestLength);
        if (answer && answerLength > 0) got = uartRead(fd, answer, answerLength, 0, kFirstByteUs, 0, kFurtherByteUs);
        uartClose(fd);
    }
    sem_post(sem);
    return got;
}

// Builds an 8-byte request for device 1. The second word is a quantity for reads and a value for
// single writes: reading 16 inputs from 0 gives 01 02 00 00 00 10 plus the CRC.
int modbusRequest(uint8_t* out, int function, int first, int second)
{
    out[0] = 0x01;
    out[1] = static_cast<uint8_t>(function);
    putWord(out + 2, first);
    putWord(out + 4, second);
    putCrc(out, 6);
    return 8;
}

bool modbusAnswerOk(const uint8_t* answer, int got, int length, int function)
{
    // A Modbus exception answer has the top bit set in its function byte and is shorter, so it is
    // rejected here as well.
    if (got != length || length < 4 || answer[0] != 0x01 || answer[1] != function) return false;
    const uint16_t crc = crc16Modbus(answer, static_cast<uint16_t>(length - 2));
    return answer[length - 2] == (crc & 0xFF) && answer[length - 1] == (crc >> 8);
}

// ---------------------------------------------------------------- SUPER_DIGIN

namespace {

int superDiginReadBits(int function, uint32_t& bits)
{
    uint8_t request[8];
    modbusRequest(request, function, 0, 16);
    uint8_t answer[7];
    const int got = serialTransaction(modbusBoardSem(), digitalSerialLine(), request, 8, answer, 7);
    // Seven bytes: address, function, byte count 2, two data bytes and the CRC. On failure bits is
    // left untouched and the result is 0.
    if (!modbusAnswerOk(answer, got, 7, function) || answer[2] != 2) return 0;
    // The first data byte holds ports 1 to 8, the second ports 9 to 16.
    bits = static_cast<uint32_t>(answer[3] | answer[4] << 8);
    return 16;
}

}  // namespace

void SuperDigin_SetDO(int port, int value)
{
    uint8_t request[8];
    // Function 5 writes one coil, addressed from 0. Modbus defines 0xFF00 as on and 0 as off; a
    // value other than 1 switches off.
    modbusRequest(request, 5, port - 1, value == 1 ? 0xFF00 : 0x0000);
    uint8_t answer[8];
    (void)serialTransaction(modbusBoardSem(), digitalSerialLine(), request, 8, answer, 8);
}

// Function 2 reads the inputs and function 1 the output coils; both return 16 or 0.
int SuperDigin_ReadDI(uint32_t& bits) { return superDiginReadBits(2, bits); }

int SuperDigin_ReadDO(uint32_t& bits) { return superDiginReadBits(1, bits); }

int SuperDigin_ProbeDI(int port)
{
    uint32_t bits = 0;
    if (SuperDigin_ReadDI(bits) == 0 || port < 1 || port > 16) return -1;
    return static_cast<int>((bits >> (port - 1)) & 1u);
}

void SuperDigin_SetDOMasked(int mask, int bits)
{
    uint32_t current = 0;
    // Without the present states the unmasked outputs could not be preserved, so nothing is
    // written.
    if (SuperDigin_ReadDO(current) == 0) return;
    const uint32_t m = static_cast<uint32_t>(mask);
    // Masked bits come from the caller, the rest from the board: mask 0x0F, bits 0x05 and present
    // states 0xF3 give 0xF5.
    const uint32_t v = (m & static_cast<uint32_t>(bits)) | (~m & current);
    // Function 15 writes 16 coils from coil 0 in two data bytes, ports 1 to 8 first.
    uint8_t request[11] = {0x01,
                           0x0F,
                           0x00,
                           0x00,
                           0x00,
                           0x10,
                           0x02,
                           static_cast<uint8_t>(v & 0xFF),
                           static_cast<uint8_t>((v >> 8) & 0xFF)};
    putCrc(request, 9);
    uint8_t answer[8];
    (void)serialTransaction(modbusBoardSem(), digitalSerialLine(), request, 11, answer, 8);
}

void SuperDigin_ReadImage(SerialIoImages& images)
{
    uint32_t outputs = 0, inputs = 0;
    const int doCount = SuperDigin_ReadDO(outputs);
    // A failed read keeps the old bits but sets the count to 0, so readers must look at the count
    // first. Inputs and outputs are judged separately.
    if (doCount) images.doBits = outputs;
    images.doCount = doCount;
    const int diCount = SuperDigin_ReadDI(inputs);
    if (diCount) images.diBits = inputs;
    images.diCount = diCount;
}

// ---------------------------------------------------------------- SUPER_ANAIO

void IO_Extension_Tty_Super_anaOut(int channel, double volts)
{
    if (channel < 0 || channel > 3) return;
    // 5000 steps per volt: 2.5 V is 12500, and the limit of 10 V is 50000, which still fits the
    // 16-bit word.
    const int value = static_cast<int>(limitedVolts(channel, volts) * 5000);
    uint8_t request[8];
    modbusRequest(request, 6, channel, value);
    sem_t* sem = modbusBoardSem();
    // Held over all attempts, so another request cannot slip in between a retry and its answer.
    if (takeSem(sem, kSemTimeoutSec) != 0) return;
    const SerialLine line = analogSerialLine();
    const int fd = uartOpen(line.port, line.baudRate, 8, 1, 0, 0);
    const unsigned tickMs = 10;
    if (fd >= 0) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            // Cleared for each attempt because the log line below prints all eight bytes even
            // after a short answer.
            uint8_t a[8] = {0};
            (void)uartWrite(fd, request, 8);
            const int got = uartRead(fd, a, 8, 0, kFirstByteUs, 0, kFurtherByteUs);
            // A good answer to function 6 repeats the request, so the value word is compared as
            // well. After three failures the function gives up without telling the caller.
            if (modbusAnswerOk(a, got, 8, 6) && a[4] == request[4] && a[5] == request[5]) break;
            log_e("io", "IO_Extension_Tty_Super_anaOut buf=%x %x ,%x %x ,%x %x ,%x %x", a[0], a[1], a[2], a[3], a[4],
                  a[5], a[6], a[7]);
            sleepMs(tickMs);
        }
        uartClose(fd);
    }
    sem_post(sem);
    sleepMs(tickMs);
}

namespace {

// Function 3 or 4 from register 0: quantity words of volts, false on a bad answer.
bool superAnaioRead(int function, int quantity, double* volts)
{
    uint8_t request[8];
    modbusRequest(request, function, 0, quantity);
    // Room for 8 words: 3 header bytes, 16 data bytes and 2 CRC bytes. quantity must not be
    // larger.
    uint8_t answer[21];
    const int length = 5 + 2 * quantity;
    const int got = serialTransaction(modbusBoardSem(), analogSerialLine(), request, 8, answer, length);
    if (!modbusAnswerOk(answer, got, length, function) || answer[2] != 2 * quantity) return false;
    // The inverse of the scale used for writing: 12500 becomes 2.5 V.
    for (int j = 0; j < quantity; ++j) volts[j] = answerWord(answer, j) * 10.0 / 50000.0;
    return true;
}

}  // namespace

double SuperAnaio_ReadAO(int index)
{
    double v[4];
    // One request fetches all four channels and the wanted one is picked out. -1 stands for a bad
    // index or a failed read, as no valid voltage is negative.
    if (index < 0 || index > 3 || !superAnaioRead(3, 4, v)) return -1;
    return v[index];
}

double SuperAnaio_ReadAI(int index)
{
    double v[8];
    if (index < 0 || index > 7 || !superAnaioRead(4, 8, v)) return -1;
    return v[index];
}

void SuperAnaio_SetAO4(const double volts[4])
{
    // Function 16 for 4 registers from 0 with 8 data bytes, filled in from byte 7; the CRC covers
    // the first 15 bytes.
    uint8_t request[17] = {0x01, 0x10, 0x00, 0x00, 0x00, 0x04, 0x08};
    // Each channel is limited by itself and may raise its own message.
    for (int j = 0; j < 4; ++j) putWord(request + 7 + 2 * j, static_cast<int>(limitedVolts(j, volts[j]) * 5000));
    putCrc(request, 15);
    (void)serialTransaction(modbusBoardSem(), analogSerialLine(), request, 17, nullptr, 0);
}

void SuperAnaio_ReadImage(SerialIoImages& images)
{
    double v[8];
    // As with the digital image, a failed read leaves the old voltages in place and only clears
    // the count.
    if (superAnaioRead(3, 4, v)) {
        for (int j = 0; j < 4; ++j) images.ao[j] = v[j];
        images.aoCount = 4;
    } else {
        images.aoCount = 0;
    }
    if (superAnaioRead(4, 8, v)) {
        for (int j = 0; j < 8; ++j) images.ai[j] = v[j];
        images.aiCount = 8;
    } else {
        images.aiCount = 0;
    }
}

// ---------------------------------------------------------------- DAC_ANAIO

void DacAnaio_SetAO(int channel, double volts)
{
    if (channel < 0 || channel > 1) return;
    uint8_t request[8];
    // This board counts 1000 steps per volt, so 2.5 V is sent as 2500. Its two outputs are written
    // at registers 0 and 1.
    modbusRequest(request, 6, channel, static_cast<int>(limitedVolts(channel, volts) * 1000));
    uint8_t answer[8];
    (void)serialTransaction(dacSem(), analogSerialLine(), request, 8, answer, 8);
    sleepMs(1);
}

double DacAnaio_ReadReg(int n)
{
    uint8_t request[8];
    // Reading starts at register 2, two above the registers that are written: n = 1 reads register
    // 3.
    modbusRequest(request, 3, n + 2, 1);
    uint8_t answer[7];
    const int got = serialTransaction(dacSem(), analogSerialLine(), request, 8, answer, 7);
    if (!modbusAnswerOk(answer, got, 7, 3) || answer[2] != 2) return -1;
    return answerWord(answer, 0) / 1000.0;
}

int DacAnaio_ReadAO(double out[2])
{
    uint8_t request[8];
    modbusRequest(request, 3, 2, 2);
    uint8_t answer[9];
    const int got = serialTransaction(dacSem(), analogSerialLine(), request, 8, answer, 9);
    // On a bad answer out stays unset and the result is 0, so the caller must check it before
    // using the values.
    if (!modbusAnswerOk(answer, got, 9, 3)) return 0;
    for (int j = 0; j < 2; ++j) out[j] = answerWord(answer, j) / 1000.0;
    return 2;
}

void DacAnaio_SetAO2(const double volts[2])
{
    // Function 16 for 2 registers with 4 data bytes; with the CRC the frame is 13 bytes long.
    uint8_t request[13] = {0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x04};
    for (int j = 0; j < 2; ++j) putWord(request + 7 + 2 * j, static_cast<int>(limitedVolts(j, volts[j]) * 1000));
    putCrc(request, 11);
    uint8_t answer[8];
    (void)serialTransaction(dacSem(), analogSerialLine(), request, 13, answer, 8);
    sleepMs(1);
}

void DacAnaio_ReadImage(SerialIoImages& images)
{
    double v[2];
    const int n = DacAnaio_ReadAO(v);
    if (n) {
        images.ao[0] = v[0];
        images.ao[1] = v[1];
    }
    images.aoCount = n;
    // No analog inputs are read from this board, so none are reported.
    images.aiCount = 0;
}

// ---------------------------------------------------------------- 8/12-port boards

void PortBoard_SetDO(int port, int value)
{
    uint8_t frame[6];
    // The port number itself is the command byte: switching port 3 on sends AA BB 01 03 01 and the
    // checksum. No answer is read.
    portBoardFrame(frame, port, value);
    (void)serialTransaction(portBoardSem(), digitalSerialLine(), frame, 6, nullptr, 0, kPortBoardSleepMs);
}

int PortBoard_GetDI(int port) { return portBoardBit(port, true); }

int PortBoard_GetDO(int port) { return portBoardBit(port, false); }

// Changes the masked outputs and returns 1 when done, 0 when the port did not open or the status
// was invalid, and -1 when the line stayed busy.
int PortBoard_SetDOMasked(int mask, int bits)
{
    const int length = portBoardStatusLength();
    sem_t* sem = portBoardSem();
    // Held from the status query to the last write, so another user of this semaphore cannot
    // change an output in between.
    if (takeSem(sem, kSemTimeoutSec) != 0) return -1;
    sleepMs(kPortBoardSleepMs);
    const SerialLine line = digitalSerialLine();
    const int fd = uartOpen(line.port, line.baudRate, line.dataBits, line.stopBits, line.parity, line.flowControl);
    int result = 0;
    if (fd >= 0) {
        uint8_t query[6];
        portBoardFrame(query, 0x0D, 0x01);
        (void)uartWrite(fd, query, 6);
        uint8_t a[8] = {0};
        const int got = length > 0 ? uartRead(fd, a, length, 0, kFirstByteUs, 0, kFurtherByteUs) : 0;
        if (length == 0) {
            result = 1;  // another type: only the query goes out
        } else if (portBoardAnswerOk(a, got, length)) {
            const uint32_t m = static_cast<uint32_t>(mask);
            const uint32_t b = static_cast<uint32_t>(bits);
            uint8_t frame[6];
            if (length == 8) {
                const uint32_t current = static_cast<uint32_t>(a[3] | a[4] << 8);
                // With present states 0x2A5, mask 0x300 and bits 0x100 the new word is 0x1A5:
                // command 0xCC carries 0xA5 and 0xCD carries 0x01.
                const uint32_t v = (m & b) | (~m & current);
                portBoardFrame(frame, 0xCC, static_cast<int>(v & 0xFF));
                (void)uartWrite(fd, frame, 6);
                portBoardFrame(frame, 0xCD, static_cast<int>((v >> 8) & 0xFF));
                (void)uartWrite(fd, frame, 6);
            } else {
                // Eight ports fit in one byte, so mask bits above it have no effect and a single
                // frame is enough.
                const uint32_t v = ((a[3] & ~m) | (m & b)) & 0xFF;
                portBoardFrame(frame, 0xCC, static_cast<int>(v));
                (void)uartWrite(fd, frame, 6);
            }
            result = 1;
        }
        uartClose(fd);
    }
    sem_post(sem);
    return result;
}

namespace {

// The outputs or inputs of a status answer: 12, 8, or 0 without a valid one.
int portBoardReadBits(uint32_t& bits, bool inputs)
{
    uint8_t a[8];
    const int length = portBoardStatus(a);
    // The time-out code is negative, so a busy line counts as no data here.
    if (length <= 0) return 0;
    uint32_t outputs = 0, in = 0;
    portBoardBits(a, length, outputs, in);
    bits = inputs ? in : outputs;
    return length == 8 ? 12 : 8;
}

}  // namespace

int PortBoard_ReadDO(uint32_t& bits) { return portBoardReadBits(bits, false); }

int PortBoard_ReadDI(uint32_t& bits) { return portBoardReadBits(bits, true); }

void PortBoard_ReadImage(SerialIoImages& images)
{
    uint8_t a[8];
    const int length = portBoardStatus(a);
    if (length == SERIAL_SEM_TIMEOUT) {
        // A busy line invalidates both counts at once, unlike a missing answer.
        images.doCount = 0;
        images.diCount = 0;
        return;
    }
    // A board that stops answering keeps its last image.
    if (length <= 0) return;
    uint32_t outputs = 0, inputs = 0;
    portBoardBits(a, length, outputs, inputs);
    images.doBits = outputs;
    images.diBits = inputs;
    const int count = length == 8 ? 12 : 8;
    images.doCount = count;
    images.diCount = count;
}

// ---------------------------------------------------------------- pulse module and PLC

std::string xylFrequencyCommand(unsigned f)
{
    // Three digits and two dots reach no further than 999999; above that the command is empty.
    if (f > 999999) return std::string();
    // One decimal digit of f: for 1234 and place 100, 12 % 10 gives '2'.
    auto digit = [f](unsigned place) { return static_cast<char>('0' + f / place % 10); };
    std::string c = "F";
    // Three leading digits are sent and the dots tell the range: 50 gives F050, 1234 gives F1.23,
    // 12345 gives F12.3 and 123456 gives F1.2.3. Lower digits are cut off, not rounded.
    if (f < 1000) {
        c += {digit(100), digit(10), digit(1)};
    } else if (f < 10000) {
        c += {digit(1000), '.', digit(100), digit(10)};
    } else if (f < 100000) {
        c += {digit(10000), digit(1000), '.', digit(100)};
    } else {
        c += {digit(100000), '.', digit(10000), '.', digit(1000)};
    }
    return c;
}

int IO_Extension_Tty_XY_LPWM_setPWMFreq(unsigned frequency)
{
    const std::string command = xylFrequencyCommand(frequency);
    log_i("io", "发送脉冲频率为 sendData[%d]=%s          %d,%d", static_cast<int>(command.size()), command.c_str(),
          settings().analogPortIndex, 9600);
    pulseModuleSend(command);
    return 1;
}

int IO_Extension_Tty_XY_LPWM_setPWMDuty(unsigned duty)
{
    if (duty > 100) duty = 100;
    // Always three digits after the D: 50 becomes D050.
    const std::string command = {'D', static_cast<char>('0' + duty / 100), static_cast<char>('0' + duty / 10 % 10),
                                 static_cast<char>('0' + duty % 10)};
    log_i("io", "发送脉冲占空比为 =%s", command.c_str());
    pulseModuleSend(command);
    return 1;
}

int plcOutputPWM(int frequency, int count)
{
    // Both numbers travel as two bytes, and a frequency of 0 would also divide by zero below.
    if (frequency < 1 || frequency > 65535 || count < 1 || count > 65535) {
        log_e("io", "PLC-PWM refused: frequency %d or count %d outside 1..65535", frequency, count);
        return -1;
    }
    // High byte first: 1000 Hz and 500 pulses give 0A 01 01 03 E8 01 F4 0F.
    const uint8_t request[8] = {0x0A,
                                0x01,
                                0x01,
                                static_cast<uint8_t>(frequency >> 8),
                                static_cast<uint8_t>(frequency & 0xFF),
                                static_cast<uint8_t>(count >> 8),
                                static_cast<uint8_t>(count & 0xFF),
                                0x0F};
    log_i("io", "PLC-PWM send 0x%x 0x%x 0x%x, 0x%x 0x%x, 0x%x 0x%x, 0x%x", request[0], request[1], request[2],
          request[3], request[4], request[5], request[6], request[7]);
    // The train takes count / frequency seconds; the PLC answers when it is over.
    const int64_t trainMs = static_cast<int64_t>(count) * 1000 / frequency;
    sem_t* sem = analogLineSem();
    // The line stays taken for the whole train. Other users give up after 2 s, so analog reads
    // fail during a longer one.
    if (takeSem(sem, kSemTimeoutSec) != 0) {
        log_e("io", "PLC-PWM serial line busy");
        return 0;
    }
    const SerialLine line = analogSerialLine();
    const int fd = uartOpen(line.port, line.baudRate, 8, 1, 0, 0);
    int result = 0;
    if (fd >= 0) {
        int sends = 0;
        bool resend = true;
        int64_t deadline = 0;
        // Ends on a confirmation, at the deadline, or when a resend is asked for after
        // PLC_PWM_MAX_SENDS sends.
        while (result == 0) {
            if (resend) {
                if (sends == PLC_PWM_MAX_SENDS) break;
                ++sends;
                (void)uartWrite(fd, request, 8);
                // Each send starts a new deadline, 5 s after the train's expected end: 500 pulses
                // at 1000 Hz allow 5500 ms.
                deadline = monotonicMs() + trainMs + 5000;
                resend = false;
            }
            if (monotonicMs() >= deadline) break;
            uint8_t head = 0;
            // Read one byte at a time to find the start byte 0x0A; anything else is dropped. The
            // read has its own 2 s limit, so the loop can run somewhat past the deadline.
            const int n = uartRead(fd, &head, 1, 2, 0, 0, 0);
            log_i("io", "PLC-PWM recv size=%d, data1: 0x%x", n, head);
            if (n != 1 || head != 0x0A) continue;
            uint8_t tail[2] = {0, 0};
            const int m = uartRead(fd, tail, 2, 2, 0, 0, kFurtherByteUs);
            log_i("io", "PLC-PWM recv size=%d, data2: 0x%x 0x%x", m, tail[0], tail[1]);
            // A broken frame is discarded and the search for a start byte goes on, without sending
            // again.
            if (m != 2 || tail[1] != 0x0F) continue;
            // 2 confirms the train and 3 asks for a resend; with another status the wait
            // continues.
            if (tail[0] == 2) {
                result = 1;
            } else if (tail[0] == 3) {
                log_e("io", "PLC-PWM recv error, send again");
                resend = true;
            }
        }
        uartClose(fd);
    }
    sem_post(sem);
    if (result != 1) log_e("io", "PLC-PWM pulse train not confirmed (frequency %d, count %d)", frequency, count);
    return result;
}

int plcReadStatus()
{
    const int fd = uartOpen(1, 115200, 8, 1, 0, 0);
    if (fd < 0) return -1;
    const uint8_t query[6] = {0x68, 0x01, 0x00, 0x00, 0x0D, 0x0A};
    (void)uartWrite(fd, query, 6);
    uint8_t a[10] = {0};
    const int got = uartRead(fd, a, 10, 0, kFirstByteUs, 0, kFurtherByteUs);
    uartClose(fd);
    // The first two bytes and the last one must match. Bytes 2 to 5 are the status, highest byte
    // first: 00 00 01 02 gives 258. A failure gives -1.
    if (got != 10 || a[0] != 0x68 || a[1] != 0x02 || a[9] != 0x0A) return -1;
    return static_cast<int>(static_cast<uint32_t>(a[2]) << 24 | static_cast<uint32_t>(a[3]) << 16 |
                            static_cast<uint32_t>(a[4]) << 8 | a[5]);
}

// ---------------------------------------------------------------- image task

void IO_Extension_Tty_ImageTask(const std::atomic<bool>* stop)
{
    log_i("io", "启动串口IO镜像任务");
    // A null stop means the task runs on without end. The flag is tested once per round, so
    // stopping can take the 200 ms pause plus the transactions under way.
    while (!(stop && stop->load())) {
        sleepMs(200);
        const IoLayerState& io = ioLayerState();
        const IoLayerSettings& s = settings();
        if (io.serialIoMode == SERIAL_IO_DIGITAL) {
            // Other types go to the port-board reader, which sends nothing if the type is unknown
            // to it.
            if (s.serialBoardType == "SUPER_DIGIN")
                SuperDigin_ReadImage(g_images);
            else
                PortBoard_ReadImage(g_images);
        }
        // Polled independently of the digital mode, so a device on one line still works when the
        // other is absent.
        if (io.serialAnalogConnected) {
            if (s.analogBoardType == "SUPER_ANAIO")
                SuperAnaio_ReadImage(g_images);
            else if (s.analogBoardType == "DAC_ANAIO")
                DacAnaio_ReadImage(g_images);
        }
    }
}

namespace {

// Fits the task to the entry signature that createTask expects; with a null flag it is never asked
// to stop.
void* imageTaskEntry(void*)
{
    IO_Extension_Tty_ImageTask(nullptr);
    return nullptr;
}

}  // namespace

void startSerialImageTask() { (void)createTask(TaskInfos::IO_Extension_ImageTask, imageTaskEntry, nullptr); }
