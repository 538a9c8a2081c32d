#pragma once
// IO boards on a serial line: the digital board (Modbus "SUPER_DIGIN", or the simple "8_port"
// and "12_port" boards) on the digital line, the analog board (Modbus "SUPER_ANAIO" or
// "DAC_ANAIO") on the analog line, and the pulse module and PLC that share the analog line.
// Every operation is one transaction: take the board family's semaphore (2 s), open the
// device, write, read the answer (1 s for the first byte, 50 ms for each further one), close,
// post. The line settings are "IO"."serial" and "IO"."analog" of config/controller.json;
// serial port n is the device sys::paths().serialPrefix + n.
//
// Writes go to the board from the calling task; the task "IO_Extension_ImageTask" polls the
// boards every 200 ms into the serial images, which the IO layer reads without waiting.
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <string>

// What the image task keeps; bit p-1 (element p-1) is port p. Counts are 0 after a failed read.
struct SerialIoImages {
    std::atomic<uint32_t> doBits{0};
    std::atomic<uint32_t> diBits{0};
    std::atomic<int> doCount{0};
    std::atomic<int> diCount{0};
    std::atomic<double> ao[16] = {};
    std::atomic<double> ai[16] = {};
    std::atomic<int> aoCount{0};
    std::atomic<int> aiCount{0};
};

SerialIoImages& serialIoImages();
void resetSerialIoImages();

// One line's frame settings.
struct SerialLine {
    int port = 1;  // device serialPrefix + port
    int baudRate = 9600;
    int dataBits = 8;
    int stopBits = 1;
    int parity = 0;
    int flowControl = 0;
};
SerialLine digitalSerialLine();
SerialLine analogSerialLine();  // 8N1 at the analog baud rate

// The board families' semaphores (value 1 at start).
sem_t* dacSem();
sem_t* modbusBoardSem();
sem_t* portBoardSem();
// The semaphore of the board on the analog line, which the pulse module and the PLC take too.
sem_t* analogLineSem();

constexpr int SERIAL_SEM_TIMEOUT = -2;
// One transaction: bytes of the answer read (0 without one, or when the device would not
// open), SERIAL_SEM_TIMEOUT when the semaphore stayed taken for 2 s.
int serialTransaction(sem_t* sem, const SerialLine& line, const uint8_t* request, int requestLength, uint8_t* answer,
                      int answerLength, int sleepBeforeMs = 0);

// Modbus RTU request to address 1: function, two big-endian words, CRC; 8 bytes.
int modbusRequest(uint8_t* out, int function, int first, int second);
// The answer has length bytes, address 1, the function and a right CRC.
bool modbusAnswerOk(const uint8_t* answer, int got, int length, int function);

// "SUPER_DIGIN" (Modbus board semaphore, digital line).
void SuperDigin_SetDO(int port, int value);
int SuperDigin_ReadDI(uint32_t& bits);  // 16, or 0
int SuperDigin_ReadDO(uint32_t& bits);
int SuperDigin_ProbeDI(int port);  // 0/1, -1
void SuperDigin_SetDOMasked(int mask, int bits);
void SuperDigin_ReadImage(SerialIoImages& images);

// "SUPER_ANAIO" (Modbus board semaphore, analog line).
void IO_Extension_Tty_Super_anaOut(int channel, double volts);
double SuperAnaio_ReadAO(int index);  // volts, -1
double SuperAnaio_ReadAI(int index);
void SuperAnaio_SetAO4(const double volts[4]);
void SuperAnaio_ReadImage(SerialIoImages& images);

// "DAC_ANAIO" (DAC semaphore, analog line).
void DacAnaio_SetAO(int channel, double volts);
double DacAnaio_ReadReg(int n);  // volts of register n + 2, -1
int DacAnaio_ReadAO(double out[2]);  // 2, or 0
void DacAnaio_SetAO2(const double volts[2]);
void DacAnaio_ReadImage(SerialIoImages& images);

// "8_port" and "12_port" (port board semaphore, digital line, 10 ms before each open).
void PortBoard_SetDO(int port, int value);
int PortBoard_GetDI(int port);  // 0/1, -1
int PortBoard_GetDO(int port);
int PortBoard_SetDOMasked(int mask, int bits);  // 1 done, 0 bad answer, -1 semaphore
int PortBoard_ReadDO(uint32_t& bits);  // 12, 8 or 0
int PortBoard_ReadDI(uint32_t& bits);
void PortBoard_ReadImage(SerialIoImages& images);

// The pulse module "XYL_PWM" on the analog line's device at 9600 baud; 1.
int IO_Extension_Tty_XY_LPWM_setPWMFreq(unsigned frequency);
int IO_Extension_Tty_XY_LPWM_setPWMDuty(unsigned duty);
// The frequency command ("F050", "F1.23", "F12.3", "F1.2.3"); empty above 999999 Hz.
std::string xylFrequencyCommand(unsigned frequency);

// The PLC "PLC_PWM": one pulse train, answered when it is over. 1 done; 0 the PLC did not
// report it done within the train's time plus 5 s, or rejected it three times; -1 frequency
// or count outside 1..65535.
constexpr int PLC_PWM_MAX_SENDS = 3;
int plcOutputPWM(int frequency, int count);
// Status query on port 1 at 115200 baud: the value, or -1.
int plcReadStatus();

// Body of "IO_Extension_ImageTask": every 200 ms the digital board's and the analog board's
// image reads. Returns only when stop is set (tests).
void IO_Extension_Tty_ImageTask(const std::atomic<bool>* stop = nullptr);
void startSerialImageTask();
