#pragma once
// What the tool and user frame commands ask of a robot, by 1-based robot number. The default
// answers as if no robot existed; the start-up installs the one over the robot table.
#include <string>

namespace Json {
class Value;
}

enum class FrameKind { TOOL, USER };

// Where a robot's tool or user frame file lives in the configuration-file cache.
struct FrameFileRef {
    std::string name;
    int id = 0;
};

class IFrameRobots {
public:
    virtual ~IFrameRobots() = default;
    // False without the robot or when its file is not in the cache.
    virtual bool frameFile(int /*robot*/, FrameKind /*kind*/, FrameFileRef& /*out*/) { return false; }
    virtual int currentFrame(int /*robot*/, FrameKind /*kind*/) { return 0; }
    // The robot's range check of a directly entered frame: "tool" of a tool, "pos" of a user frame.
    virtual bool frameParamValid(int /*robot*/, FrameKind /*kind*/, const Json::Value& /*request*/) { return false; }
    // Makes number the current frame (the robot reports it to the pendant) and loads it into
    // the kinematic model.
    virtual void selectFrame(int /*robot*/, FrameKind /*kind*/, int /*number*/) {}
    // Re-reads frame number (1 to 999) from the cached file into the robot's frame table; when
    // loadCurrent is set and it is the current frame, the model takes it as well.
    virtual void reloadFrame(int /*robot*/, FrameKind /*kind*/, int /*number*/, bool /*loadCurrent*/) {}
    // Base-Cartesian position: x y z (mm), A B C (radians) and the seventh value; false when
    // the robot has no finite reading (nothing is recorded then).
    virtual bool basePosition(int /*robot*/, double /*out*/[7]) { return false; }
    // Seven flange poses, angles in degrees; 0 and the tool, else non-zero.
    virtual int calibrateToolFrame(int /*robot*/, const double (&/*points*/)[7][6], double /*tool*/[6]) { return -1; }
    // Origin, X point and plane point (positions read); 0 and the frame, else non-zero.
    virtual int calibrateUserFrame(int /*robot*/, const double (&/*points*/)[3][6], double /*frame*/[6]) { return -1; }
};

// Over the robots of the robot table.
class RobotTableFrames : public IFrameRobots {
public:
    bool frameFile(int robot, FrameKind kind, FrameFileRef& out) override;
    int currentFrame(int robot, FrameKind kind) override;
    bool frameParamValid(int robot, FrameKind kind, const Json::Value& request) override;
    void selectFrame(int robot, FrameKind kind, int number) override;
    void reloadFrame(int robot, FrameKind kind, int number, bool loadCurrent) override;
    bool basePosition(int robot, double out[7]) override;
    int calibrateToolFrame(int robot, const double (&points)[7][6], double tool[6]) override;
    int calibrateUserFrame(int robot, const double (&points)[3][6], double frame[6]) override;
};

// Null restores the default.
void installFrameRobots(IFrameRobots* robots);
IFrameRobots& frameRobots();
