#pragma once
// The replay of a drag path: the recorded samples become a chain of timed joint points that the
// robot's continuous-move planner runs one segment at a time, from a job line DRAG_TRAJECTORY
// or the pendant.
#include <string>
#include <vector>

class Dynamics;
class IRunHost;

namespace dragreplay {

struct ChainPoint {
    double pos[6] = {};
    double vel[6] = {};
    double acc[6] = {};
    int timeStamp = 0;  // ms from the start of the path at replay speed
};

// The chain of the full samples of values (six each) with a last point equal to the last
// sample, for interval seconds between samples at speed percent; empty when interval or speed
// is not positive.
std::vector<ChainPoint> buildChain(const std::vector<double>& values, double interval, int speed);

struct Segment {
    ChainPoint origin;
    ChainPoint target;
};
// The segments handed to the planner, in order: a point within resolution of the last kept
// one is dropped unless it is the last, and the time after a standstill moves forward by the
// dropped points' time, so the path goes on without the pause. dropped receives the count of
// each run of dropped points.
std::vector<Segment> segmentsOf(const std::vector<ChainPoint>& chain, double resolution, double interval, int speed,
                                std::vector<int>* dropped = nullptr);

// The trajectory name of a job line's name block "##name$$".
std::string nameOfTrackName(const std::string& trackName);

// Runs in the job's thread; returns when the replay ended or stopped.
void dragTrajPlayBack(Dynamics* dynamics, int mode, int speed, const std::string& name, IRunHost& host);

// A replay speed (percent) the chain's time stamps are defined for.
bool replaySpeedValid(int speed);

// The highest replay speed (percent, at most the largest valid one) at which no joint of the
// samples (six values each, interval seconds apart) runs faster than its limit (degrees a
// second; a limit that is not positive bounds nothing); 0 when not even 1 % keeps within them.
// joint receives the joint (0-based) that sets the speed, -1 when none does.
int fastestReplaySpeed(const std::vector<double>& values, double interval, const double limits[6], int* joint);

// The pendant's replay: a one-line job of the instruction, started without a job file.
void startReplayJob(int robot, const std::string& name, int speed);

// The job line's run (DRAG_TRAJECTORY).
void registerReplayRun();

}  // namespace dragreplay
