#pragma once
// The 3D mouse: a six-degree-of-freedom hand controller on a serial line that jogs the
// current robot, with its axis tagging and zero calibration. Settings are "3DMouse" of
// config/controller.json.
//
// One process-wide object, created by the first initThreeDMouse. The serial port has one
// owner at a time: the jog run, a tagging run or a zero calibration.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace Json {
class Value;
}

// What the jog run drives; main installs the controller's, tests a fake.
struct ThreeDMouseJog {
    virtual ~ThreeDMouseJog() = default;
    virtual int servoState();  // of the current robot
    virtual int axisCount();  // robot plus external axes of the current robot
    virtual bool jogIdle();
    virtual void setJogIdle(bool idle);
    virtual void setJogRatio(int index, double ratio);
    virtual void dotMove(int index, int direction);
    virtual void startKeepAlive();
    virtual void setKeepAliveTicks(int ticks);
    virtual void setTeachType(int type);
};
void installThreeDMouseJog(ThreeDMouseJog* jog);
ThreeDMouseJog& threeDMouseJog();

// A translation channel's tag picks one of the four sensitivities; 0 leaves it untagged.
constexpr int THREE_D_MOUSE_MAX_TAG = 4;
// The twist channel's jog index ("ABC"); 0 leaves it driving none.
constexpr int THREE_D_MOUSE_MAX_ABC = 7;

// Decoded data frame: deflections from the zero level.
struct ThreeDMouseFrame {
    int x = 0, y = 0, z = 0, twist = 0;
};
// False for a short frame, a wrong start or end byte or a checksum mismatch.
bool decodeThreeDMouseFrame(const uint8_t* bytes, int count, ThreeDMouseFrame& out);
// The jog ratio of a deflected channel with sensitivity s and sign; false at rest.
bool threeDMouseRatio(int deflection, double sensitivity, int sign, double& ratio);

class ThreeDMouse {
public:
    ThreeDMouse();
    bool readParams(const Json::Value& root);
    void startControlTask(bool enable);
    bool getEnable() const { return enable.load(); }
    void saveParams(const Json::Value& request, Json::Value& root);
    // A tag no channel can drive with fails the run at once (the failure reply, nothing stored).
    void tagAxis(const Json::Value& request);
    int zeroCalibrate();
    void setPageBack(const Json::Value& request);

    // The runs' bodies (task entries call them).
    void controlRun();
    void tagRun();

    std::atomic<int> axis{0};
    std::atomic<int> pageBack{0};
    std::atomic<bool> enable{false};
    std::atomic<int> ABC{4};
    std::array<std::atomic<double>, 4> mouseSen;
    std::atomic<int> Port{0};
    std::atomic<int> Baudrate{38400};
    std::atomic<int> StopBit{1};
    std::atomic<int> DataBit{8};
    std::atomic<int> Pairity{0};
    std::atomic<int> Flow{0};
    std::atomic<int> valueY{0}, valueX{0}, valueZ{0}, valueTwist{0};
    const int zeroLevel = 8192;
    std::atomic<int> xTagged{0}, yTagged{0}, zTagged{0};
    std::atomic<int> signX{1}, signY{1}, signZ{1};
    std::atomic<int> controlState{-1};
    std::atomic<int> tagState{-1};

private:
    int openPort();
    void finishControl();
    void tagFailureReply();
    std::mutex m_port;  // held while the port is open
    std::atomic<bool> m_tagRunning{false};
};

// Null until initThreeDMouse first ran.
ThreeDMouse* threeDMouse();
void initThreeDMouse();
void threeDMouseReadParams();
bool threeDMouseEnabled();
