#pragma once
// The controller's one arc-welding process object (robot 1 only): the machine choice and its
// links, the equipment settings, the craft table and the weaving set in effect.
#include <semaphore.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/tasks/ms_clock.h"
#include "weld/weld_back_data.h"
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
    static constexpr int STATE_FAULT = 4;
    static constexpr int STATE_FAILED = 5;
    // Sequence steps.
    static constexpr int STEP_NONE = 0;
    static constexpr int STEP_PRE_FLOW = 1;
    static constexpr int STEP_STRIKE = 2;
    static constexpr int STEP_ARC_ON = 3;
    static constexpr int STEP_WELDING = 4;
    static constexpr int STEP_CRATER = 5;
    static constexpr int STEP_ARC_OFF = 6;
    static constexpr int STEP_POST_FLOW = 7;

    static Weld& get();

    // Sets weldComm from the machine choice.
    void chooseWeldMachine();
    // All fields 0 when the craft number has no entry.
    WeldCraftParm getWeldCraftParm(int num) const;
    bool hasWeldCraftParm(int num) const;
    // The operator asked for an arc: the weld switch or hand arc-on mode is on.
    bool weldAsked() const { return weldEnabled.load() || handArconMode.load(); }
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

    // The arc sequences (the caller's thread waits for the task's end): false only when the
    // sequence failed.
    bool arcOn();
    bool arcOff();
    // Immediate stop of a running sequence; pauses the weld time.
    void stopWelding();
    // Wakes every wait of a running weld task and waits up to 0.1 s for it to end; 0 when it
    // ended.
    int abortWeldWait();
    // A stop was requested (or came since this weld task began); then also tells the stopping
    // side this task saw it.
    bool checkWeldStopped();
    bool stopPending() const;
    // A weld task's first call: from now on a stop ends it even once the stop is over.
    void beginWeldTask();
    void returnwire(float seconds);
    bool detectArcOn();
    bool detectArcOff();
    // The sequence task bodies.
    void startWelding();
    void endWelding();
    // A speed change re-planned the motion: the fly-arc lead is computed again.
    void wakeFlyArcWait();
    bool isArcRestartEnabled() const;

    // The operator's weld switch and spot weld button (pendant thread), and the tasks they
    // start.
    void handWeldEnableOp(bool value);
    void handSpotWeldOp(bool value);
    void handArcon();
    void handArcoff();
    void handSpotWeld();

    // The job's weld instructions (robot 1's job thread). An arc asked of a machine in fault
    // (the weld switch or hand arc-on mode on, outside teach mode) fails with the fault's
    // message: a seam travelled without an arc must not count as welded.
    bool checkIsFlyArc(int num);
    bool arcOnInstr();
    bool arcOffInstr();
    void setCurrentVoltage(float current, float voltage);
    // Wire feed for t seconds of run time; nothing for t <= 0 or not finite.
    void feedWireInstr(float t);
    // Custom bus function index (0-based) with value; false (message sent) when it failed.
    bool execDigitalCustomFunction(unsigned index, double value);

    // The machine's fault, told again (a pendant that connects while it lasts); nothing
    // without one.
    void reportLastingFault();

    // The weld time, read by the pendant while the job thread runs it.
    void timerStart();
    void timerPause();
    void timerReset();
    double weldRunSeconds() const;

    WeldCraftParm curCraftParm;
    WeavParameter curWeavParm;
    // The last TIGWELDON: 1 spots dwelling tigT seconds at a pitch of tigL2 mm, 2 welds of
    // tigL1 mm with gaps near tigL2 mm (robot 1's job thread only).
    void setTIGWeldParm(int type, double t, double l1, double l2)
    {
        tigType = type;
        tigT = t;
        tigL1 = l1;
        tigL2 = l2;
    }
    int tigType = 0;
    double tigT = 0.0;
    double tigL1 = 0.0;
    double tigL2 = 0.0;
    // The path welded since ARCON (robot 1), for the back-run after a stop.
    WeldBackData backData;
    StopWatch weldRunTimer;
    // The job's thread reads the crafts while a pendant request sets one: both under craftMutex.
    mutable std::mutex craftMutex;
    std::map<int, WeldCraftParm> craftParmMap;
    std::string craftNotes[CRAFT_COUNT];
    std::atomic<int> myWeldMacStatu{STATE_IDLE};
    std::atomic<int> weldStep{STEP_NONE};
    std::atomic<int> handArcStage{0};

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

    std::atomic<bool> weldEnabled{false};
    std::atomic<bool> handArconMode{false};
    std::atomic<bool> weldHasStarted{false};
    std::atomic<bool> waitingTaskEnd{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<unsigned> stopCount{0};  // stops and aborts so far
    std::atomic<bool> flyArcWaiting{false};
    std::atomic<bool> flyArcReplanned{false};  // the wait was woken by a speed change
    // Arc-off sequences so far, and the last one whose end was claimed: by the sequence itself
    // (a fly arc's at the post-flow, any other at its end) or by a stop after its arc-off was
    // sent. The claim sets the state and wakes the ARCOFF, once; an older sequence still in
    // its post-flow never claims over a newer one.
    std::atomic<unsigned> arcOffSequence{0};
    std::atomic<unsigned> arcOffClaimed{0};
    bool claimArcOffEnd(unsigned sequence);
    std::vector<DigitalCustomFun> customFuns;

    sem_t semArcTaskEnd;
    sem_t semFlyArcStart;
    sem_t semDelay;
    sem_t semWeldingTaskEnd;

private:
    Weld();
    // Waits on semDelay for seconds (nothing for <= 0); true when a stop came meanwhile.
    bool delayStopped(double seconds);
    void sendWeldMessage(int code);
    mutable std::mutex m_timerMutex;
};

// Empties a semaphore that other threads may be waiting on or posting to.
void drainWeldSem(sem_t* sem);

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
