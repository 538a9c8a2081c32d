#pragma once
// The numbered parameter sets of the seam craft, one object per (robot index 0..3, number
// 0..98), built on first use and kept for the life of the process. Set, copy and clear run on
// the pendant's command task and save before they reload; the searches and trackers copy the
// records out under the set's lock.
#include <json/value.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/util/object_registry.h"

namespace SeamSpace {

// The one object of type T for (robot, number); null outside the ranges.
template <class T>
T* seamObject(int robot, int number)
{
    static std::vector<std::shared_ptr<T>> list;
    if (robot < 0 || number < 0) return nullptr;
    return getObjectPtr(list, static_cast<unsigned>(robot), static_cast<unsigned>(number));
}

struct TouchSearchData {
    bool baseFlag = false;
    bool isChangePose = false;
    double distance = 100.0;
    double vel = 15.0;
    double deviationLimit = 500.0;
    double compensation = 0.0;
    bool autoReturn = true;
    double autoDistance = 20.0;
    double autoVel = 100.0;
    bool secondSwitchon = false;
    double secondDistance = 50.0;
    double secondVel = 10.0;
    double secondDeviationLimit = 500.0;
    bool secondAutoReturn = true;
    double secondAutoDistance = 20.0;
    double secondAutoVel = 100.0;
};

class TouchSearchParams {
public:
    TouchSearchParams(int robot, int number);
    ~TouchSearchParams() = default;
    void readParams();
    void setParam(const Json::Value& request);
    void copyParams(int destination);
    void clearParams();
    void inquireParam(Json::Value& reply);
    bool isMatched(int robot, int number) const { return robot == m_robot && number == m_number; }
    TouchSearchData getParamData() const;

private:
    const int m_robot;
    const int m_number;
    mutable std::mutex m_lock;
    TouchSearchData m_data;
};

struct ArcCompenParam {
    bool switchon = true;
    int algorithmType = 0;
    int beginCycleNum = 4;
    double threshold = 10.0;
    double maxSingleLen = 2.0;
    double factor = 0.01;
    double accFactor = 1.0;
};

struct ArcTrackData {
    int dataType = 0;
    int period = 20;
    ArcCompenParam lateral;
    ArcCompenParam vertical{true, 0, 4, 5.0, 0.5, 0.01, 1.0};
};

class ArcTrackParams {
public:
    ArcTrackParams(int robot, int number);
    virtual ~ArcTrackParams() = default;
    void readParams();
    void setCommParam(const Json::Value& request);
    void setLateralCompenParam(const Json::Value& request);
    void setVerticalCompenParam(const Json::Value& request);
    void copyParams(int destination);
    void clearParams();
    void inquireCommParam(Json::Value& reply);
    void inquireLateralCompenParam(Json::Value& reply);
    void inquireVerticalCompenParam(Json::Value& reply);
    bool isMatched(int robot, int number) const { return robot == m_robot && number == m_number; }
    ArcTrackData getParamData() const;

private:
    void setBlock(const char* block, const char* logText, const Json::Value& request);
    const int m_robot;
    const int m_number;
    mutable std::mutex m_lock;
    ArcTrackData m_data;
};

struct LaserSearchTaskParam {
    int laserTaskId = 1;
    int storeType = 1;
    double compensateX = 0.0;
    double compensateY = 0.0;
    double compensateZ = 0.0;
    double distance = 50.0;
    double speed = 10.0;
    int pointIndex = 5;
};

struct LaserTrackTaskParam {
    int laserTaskId = 1;
    int trackMode = 0;
    int sensitivity = 3;
    double compensateX = 0.0;
    double compensateY = 0.0;
    double compensateZ = 0.0;
    int exceptionType = 0;
    double exceptionLength = 2.0;
    bool positionHoldSwitchon = false;
    double positionHoldTime = 10.0;
    double frontDistance = 50.0;
    double backDistance = 5.0;
};

// The laser-search and laser-tracking tables: twins that differ in their record and texts.
template <class Record>
class LaserTable {
public:
    LaserTable(int robot, int number);
    virtual ~LaserTable() = default;
    void readParams(int tableId);
    void setParam(int tableId, const Json::Value& request);
    void copyParams(int destination);
    void clearParams();
    void inquireParam(int tableId, Json::Value& reply);
    // Inserted with the defaults when absent.
    Record getTaskParam(int tableId);
    bool isMatched(int robot, int number) const { return robot == m_robot && number == m_number; }

protected:
    const int m_robot;
    const int m_number;
    std::mutex m_lock;
    std::map<int, Record> m_table;
};

class LaserSearchParams : public LaserTable<LaserSearchTaskParam> {
public:
    using LaserTable::LaserTable;
};

class LaserTrackParams : public LaserTable<LaserTrackTaskParam> {
public:
    using LaserTable::LaserTable;
};

}  // namespace SeamSpace
