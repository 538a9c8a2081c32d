#pragma once
// The IO layer's special functions: a pulse-train output (PULSEOUT, job clean-up), a PWM
// output, a CAN port and an encoder counter. The front functions choose the device: the
// pulse type "IO"."pulse"."type" ("HUATAI_PWM", "XYL_PWM", "PLC_PWM", "KORVAL_PWM"), the EXIO
// box's CAN port and counter 0 while the box is present, else the first EtherCAT IO slave
// ("KORVAL_IO_A1_PWM" for PWM, "KORVAL_IO_A1"/"KORVAL_IO_A4" for CAN and the encoder).
//
// The board operations (IoBoard_*, HuaTai_*) write the slave's process-data variables or,
// for CAN, the board's object 0x8000 by SDO (up to the SDO time-out per transfer; skipped
// for simulated boards, whose reads give 0). Any task; the pulse functions block for the
// whole train.
#include <cstdint>

void IO_Pulse_Out_Enable(bool on);
void IO_Pulse_Out_Freq(int frequency);
// Emits count pulses at frequency Hz and returns when they are out; a frequency or count
// below 1 is refused (logged, nothing sent).
void IO_Pulse_Out(int frequency, int count);
void IO_PWM_Out_Freq(double frequency);
void IO_PWM_Out_Duty(double duty);
double IO_PWM_Get_Freq();
double IO_PWM_Get_Duty();
void IO_CAN_SetID(int recvId, int sendId);
void IO_CAN_SetBaudRate(int bitRate);
int IO_CAN_GetRecvCount();
void IO_CAN_Read(uint8_t data[8]);
void IO_CAN_Write(int length, const uint8_t data[8]);
int IO_Encoder_Read();
// The conveyor encoder's raw count: the counter above, the 16-bit board's as 0 to 65535.
int Encoder_IO_Read_In();

void HuaTai_Pulse_Enable(bool on);
void HuaTai_Pulse_Freq(int frequency);
// 1 done, 0 no such variables, or a frequency the 16-bit period cannot hold (f <= 0 or
// below 1e6 / 65535 Hz: refused, nothing written).
int IoBoard_PWM_SetFreq(int slave, double frequency);
int IoBoard_PWM_SetDuty(int slave, double percent);
double IoBoard_PWM_GetFreq(int slave);
double IoBoard_PWM_GetDuty(int slave);
int IoBoard_Encoder_Read(int slave);
bool IoBoard_CAN_Available();
void IoBoard_CAN_SetID(int recvId, int sendId);
void IoBoard_CAN_SetBaudRate(unsigned bitRate);
int IoBoard_CAN_GetRecvCount();
void IoBoard_CAN_Read(uint8_t data[8]);
void IoBoard_CAN_Write(int length, const uint8_t data[8]);
void IoBoard_CAN_SetLength(unsigned length);
void IoBoard_CAN_Trigger();
void IoBoard_CAN_AddSendCount(int n);
int IoBoard_CAN_GetSendCount();

// The CAN port's SDO transfers of 4 bytes (ecatSetSDO and ecatGetSDO); tests install others.
struct IoBoardSdo {
    int (*write)(int slave, uint16_t index, uint8_t subIndex, uint32_t value);
    int (*read)(int slave, uint16_t index, uint8_t subIndex, uint32_t& value);
};
void setIoBoardSdo(const IoBoardSdo& sdo);
void resetIoBoardSdo();
// Resets the duty table (tests).
void resetPulseIo();
