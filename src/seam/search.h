#pragma once
// Seam searches before welding: the searcher interface with its preparation and search moves,
// the touch search (the wire touches the workpiece, the welder reports the contact) and the
// holder that a job's SEARCH lines reach by robot and search number.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "seam/laser_comm.h"
#include "seam/param_sets.h"
#include "seam/search_points.h"

class IRunHost;

namespace SeamSpace {

// Result codes of the searchers.
constexpr int SEARCH_OK = 0;
constexpr int SEARCH_NOT_FOUND = -10;
constexpr int SEARCH_IMPOSSIBLE = -11;
constexpr int SEARCH_NOT_STARTED = -12;
constexpr int SEARCH_NOT_PREPARED = -13;
// The search move was ended by a stop of the job: nothing was found and nothing is stored.
constexpr int SEARCH_STOPPED = -62;

enum SearchState {
    SEARCH_IDLE = 0,
    SEARCH_STARTED = 1,
    SEARCH_STATIC_DONE = 2,
    SEARCH_PREPARED = 3,
    SEARCH_DYNAMIC_DONE = 4
};

class ISearch {
public:
    ISearch(int robot, int number) : robot(robot), searchNumber(number) {}
    virtual ~ISearch() = default;
    ISearch(const ISearch&) = delete;
    ISearch& operator=(const ISearch&) = delete;

    virtual int start() { return SEARCH_IMPOSSIBLE; }
    virtual int staticSearch(SearchPoint& out) = 0;
    // Moves the robot to the start point of a dynamic search; 0, -12 when not started, or -1
    // when the move did not finish (a stop or a cancelled task).
    virtual int prepare(int pl, int zero, double vel, double acc, double dec, double jerk, const SearchPoint& point);
    virtual int dynamicSearch(const SearchPoint& target, SearchPoint& out) = 0;
    virtual int end() { return 0; }
    // True when the result becomes a base point.
    virtual bool get() = 0;
    // A linear move of the robot job to point (base Cartesian); 0 once the motion is planned.
    virtual int moveLinear(int robot, int pl, int zero, double vel, double acc, double dec, double jerk,
                           const SearchPoint& point);

    void setSearchParam(int table, double delaySeconds);
    void setPointName(const std::string& name);
    std::string getPointName() const;

    const int robot;  // 0 to 3
    const int searchNumber;  // 0 to 98
    std::atomic<int> state{SEARCH_IDLE};
    int tableId = 1;
    double delay = 0.5;
    std::atomic<bool> finished{false};
    std::atomic<bool> stopRequested{false};
    SearchPoint preparePoint{};

protected:
    IRunHost* host() const;
    // A linear move and the wait until it has run out; false when it was not planned.
    bool moveAndDrain(double vel, double acc, double dec, double jerk, const SearchPoint& point);
    // Speed, acceleration, deceleration and jerk of a search move of speed vel.
    void searchMoveSpeeds(double vel, double speeds[4]) const;
    // Set while a search move is being planned: an early stop waits for the planning to end.
    std::atomic<bool> m_planning{false};
    // Ends the search move two points ahead of the output, once it is planned and a pause's
    // stop ramp has run out; tag: the log tag of the searcher. holdOnContact: the arm goes no
    // further than it is, not even on a pause's stop or restart ramp (a contact): a stop ramp
    // that has begun ends two points on.
    void cutSearchMove(const char* tag, bool holdOnContact = false);

private:
    mutable std::mutex m_nameLock;
    std::string m_pointName;
};

class TouchSearch : public ISearch {
public:
    TouchSearch(int robot, int number) : ISearch(robot, number) {}
    int start() override;
    int staticSearch(SearchPoint& out) override;
    int dynamicSearch(const SearchPoint& target, SearchPoint& out) override;
    int end() override;
    bool get() override { return m_params.baseFlag; }

    // The check task's body: polls the welder's contact once a control cycle and stops the
    // robot at the contact.
    void checkTouch();

private:
    // One search move from the current point towards target; 0 with the contact in
    // m_result, SEARCH_NOT_FOUND without one, SEARCH_STOPPED.
    int searchMove(const SearchPoint& target, double vel);
    int returnMove(const SearchPoint& target, double vel);
    bool startCheckTask();
    void endCheckTask();
    void stopRobotNow();

    TouchSearchData m_params;
    std::atomic<bool> m_touched{false};
    std::atomic<bool> m_checkRunning{false};
    std::mutex m_resultLock;
    SearchPoint m_result{};
};

// The laser search: reads a laser seam sensor standing still, or while a search move crosses
// the seam; a status task watches the sensor from start to end.
class LaserSearch : public ISearch {
public:
    LaserSearch(int robot, int number) : ISearch(robot, number) {}
    int start() override;
    int staticSearch(SearchPoint& out) override;
    int dynamicSearch(const SearchPoint& target, SearchPoint& out) override;
    int end() override;
    bool get() override { return m_taskParam.storeType == 0; }

    // Task bodies.
    void checkSeamInfo();
    void checkError();

private:
    bool initParam();
    // One valid reading in at most three tries; beforeRetry waits between them (empty: one
    // reading period). poseAt, when given, takes the robot's base pose (7 values) when the
    // valid reading was taken.
    bool getSeamInfo(SeamInfo& info, const std::function<void()>& beforeRetry = {}, double* poseAt = nullptr);
    // The robot's base pose now.
    bool poseNow(double pose[7]);
    // The base point of a reading: the sensor point through the hand-eye calibration, taken
    // along the tool axes of pose (the pose the reading was taken at), then the compensation
    // and the rail travel.
    bool pointOfReading(const SeamInfo& info, const double pose[7], SearchPoint& out);
    void stopRobotNow();

    std::atomic<bool> m_seamFound{false};
    std::atomic<bool> m_errorCheckRunning{false};
    std::atomic<bool> m_seamCheckRunning{false};
    std::mutex m_statusLock;
    std::mutex m_resultLock;
    std::shared_ptr<LaserComm> m_link;
    LaserSearchParams* m_searchParams = nullptr;
    LaserSettings m_settings;
    LaserSearchTaskParam m_taskParam;
    double m_rotation[9] = {};
    double m_translation[3] = {};
    bool m_calibrated = false;
    SearchPoint m_result{};
};

// The searchers of one (robot, search number); the touch search is active at first.
class SeamSearch {
public:
    SeamSearch(int robot, int number)
        : robot(robot), searchNumber(number), m_touch(robot, number), m_laser(robot, number)
    {}
    // Type 1 the laser search, 2 the touch search, 0 or 3 none; any other type keeps the
    // choice. set false only asks.
    ISearch* selectSearch(int type, bool set);
    bool touchActive() const { return m_active.load() == &m_touch; }
    bool isMatched(int r, int n) const { return r == robot && n == searchNumber; }

    const int robot;
    const int searchNumber;

private:
    TouchSearch m_touch;
    LaserSearch m_laser;
    std::atomic<ISearch*> m_active{&m_touch};
};

// The holder of (robot 0 to 3, number 0 to 98), made on first use and never destroyed (the
// check tasks use it); null outside the ranges.
SeamSearch* seamSearchOf(int robot, int number);

}  // namespace SeamSpace
