#pragma once
// The controller's one arc-welding process object (robot 1 only): the machine choice and its
// links, the equipment settings, the craft table and the weaving set in effect.
#include <map>
#include <string>
#include <vector>

#include "foundation/tasks/ms_clock.h"
#include "weld/weld_comm.h"

struct WeldCraftParm {
    float arcOnCur = 0.0F;
    float arcOnVol = 0.0F;
    float arcOnTime = 0.0F;
    float weldingCur = 0.0F;
    float weldingVol = 0.0F;
    float antiStickCur = 0.0F;
    float antiStickVol = 0.0F;
    float antiStickTime = 0.0F;
    float arcOffCur = 0.0F;
    float arcOffVol = 0.0F;
    float arcOffTime = 0.0F;
    bool flyArcSwitch = false;
};

// One weaving set of craft/weld/weavparameter.json.
struct WeavParameter {
    int weavingType = 0;
    bool isMove = false;
    float weavingFreq = 0.0F;
    float weavingAmpli = 0.0F;
    int initDirection = 0;
    float horizontalAngle = 0.0F;
    float verticalAngle = 0.0F;
    float upStandingTime = 0.0F;
    float downStandingTime = 0.0F;
};

// The torch anti-collision sensor's settings.
struct AntiCollisionParm {
    bool enable = false;
    int inputPort = 0;
    int inputValue = 1;
    int stopTime = 60;  // ms
    int outputPort = 0;
    int outputValue = 1;
    int shieldTime = 30;  // s
};
extern AntiCollisionParm antiCollisionParm;

class Weld {
public:
    static constexpr int CRAFT_COUNT = 99;
    // Sequence states.
    static constexpr int STATE_IDLE = 2;
    static constexpr int STATE_RUNNING = 3;

    static Weld& get();

    // Sets weldComm from the machine choice.
    void chooseWeldMachine();
    // All fields 0 when the craft number has no entry.
    WeldCraftParm getWeldCraftParm(int num) const;
    void setWeldCraftParm(int num, const WeldCraftParm& parm);
    // The note of craft number num (1..99); empty outside.
    std::string craftNote(int num) const;
    void setCraftNote(int num, const std::string& note);

    // Analog output test: 1 written, 0 no such port, -1 refused.
    int setAnalogTestOut(int type, double value);
    // false while an arc sequence runs.
    bool analogTestMode(bool start);
    void setWeldOutput(int type, double value);
    void refreshRunStatus();
    // An arc sequence is under way: the outputs belong to it.
    bool sequenceRunning() const { return myWeldMacStatu == STATE_RUNNING; }

    WeldCraftParm curCraftParm;
    WeavParameter curWeavParm;
    StopWatch weldRunTimer;
    std::map<int, WeldCraftParm> craftParmMap;
    std::string craftNotes[CRAFT_COUNT];
    int myWeldMacStatu = STATE_IDLE;
    int weldStep = 0;
    int handArcStage = 0;

    bool arcInterCheck = false;
    bool arcInterRestart = false;
    bool withdrawSwitch = false;
    bool breakReSwitch = false;
    bool anaToZeroSwitch = false;
    float arconDetect = 0.0F;
    float arcoffDetect = 0.0F;
    float arconConfirm = 0.0F;
    float preAspirated = 0.0F;
    float delAspirated = 0.0F;
    float withdrawwire = 0.0F;  // s
    float breakRewire = 0.0F;  // s
    double restartDistance = 0.0;
    double restartVelocity = 0.0;
    double spotWeldCurrent = 0.0;
    double spotWeldVoltage = 0.0;
    double spotWeldMaxTime = 0.0;

    int pistolSwitch = 0;
    int arcingSuccess = 0;
    int handWireFeed = 0;
    double weldCurrent = 0.0;
    double weldVoltage = 0.0;

    int controlMode = 0;
    std::string monufactor = "MAGMEET";
    int weldingMode = 0;
    std::string commMode = "CAN";
    int slaveid = 0;
    int port = 0;
    int baudRate = 0;

    WeldCommIOPort ioLink;
    WeldCommModBusPort_AOTAI modbusLink;
    WeldCommSerialPort serialLink;
    WeldCommCANPort_MAGMEET magmeetLink;
    WeldCommCANPort_DEEPOWER deepowerLink;
    WeldCommEtherCat_AOTAI ethercatLink;
    WeldCommunication* weldComm = nullptr;

    bool weldEnabled = false;
    bool handArconMode = false;
    std::vector<DigitalCustomFun> customFuns;

private:
    Weld() = default;
};

// The makers of communicating machines: file code and pendant name.
struct WeldMaker {
    const char* code;
    const char* name;
};
constexpr int WELD_MAKER_COUNT = 4;
extern const WeldMaker weldMakerTable[WELD_MAKER_COUNT];
// "UNKNOW" for a name not in the table.
std::string weldMakerNameToCode(const std::string& name);
// "未知" for a code not in the table.
std::string weldMakerCodeToName(const std::string& code);
