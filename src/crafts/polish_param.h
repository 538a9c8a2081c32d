#pragma once
// The polishing parameter sets of one robot (tool wear, start and end tool offsets, automatic
// feed), numbered by craft, kept in "craft/polish/polish.json" for the four robots and
// served to the robot's polishing object and to the pendant.
//
// Thread use: the pendant dispatcher writes and reads sets, the robot's job thread reads
// them. Every operation holds the object's lock; exclusive() lets a caller keep it across a
// craft selection and the operation that uses the selection.
#include <json/value.h>

#include <map>
#include <mutex>

namespace PolishSpace {

struct PolishParamSet {
    double toolWear = 0.0;  // added to Z of both tool offsets
    double startToolOffset[3] = {0.0, 0.0, 0.0};  // tool frame
    double endToolOffset[3] = {0.0, 0.0, 0.0};
    double feedValue = 0.0;  // along the tool Z axis at each feed
    int feedCycle = 0;  // a feed every feedCycle passes; 0 never
};

class CPolishParam {
public:
    static constexpr const char* FILE_PATH = "craft/polish/polish.json";
    static constexpr const char* VERSION = "1.0.5";

    // Robot index 0 to 3; reads the file (creating it when missing).
    explicit CPolishParam(int robotIndex);
    virtual ~CPolishParam();
    CPolishParam(const CPolishParam&) = delete;
    CPolishParam& operator=(const CPolishParam&) = delete;

    bool isMatched(unsigned robotIndex) const { return static_cast<int>(robotIndex) == m_robotIndex; }
    int robotIndex() const { return m_robotIndex; }

    // Enters this robot's sets of the file; a file of another version loads nothing.
    void loadParams();
    static void createConfigFile(const char* path);

    void setCraftNum(int craft);
    int craftNum() const;
    // The stored set, or all zero.
    PolishParamSet getParams(int craft) const;
    void putParams(int craft, const PolishParamSet& set);
    // The reply of the selected craft: {"robot", "craftID", "polish": {...}}.
    void inquireParams(Json::Value& reply);
    // Checks the request's "polish" values and stores them as the selected craft's set;
    // false (reported to the pendant) when a value is out of range or the file is of
    // another version.
    bool setParams(const Json::Value& request);

    std::unique_lock<std::recursive_mutex> exclusive() const { return std::unique_lock<std::recursive_mutex>(m_mutex); }

private:
    const int m_robotIndex;
    int m_craftNum = 1;
    std::map<int, PolishParamSet> m_sets;
    mutable std::recursive_mutex m_mutex;
};

// The robot's parameter object (index 0 to 3), made on first use; null outside the range.
CPolishParam* polishParamOf(int robotIndex);

// A set from a file or request object ({"toolWear", "startToolOffset", "endToolOffset",
// "autoFeed"}): absent members and members that are no number read as 0.
PolishParamSet polishSetFromJson(const Json::Value& polish);
// The set in the file's and the reply's shape.
Json::Value polishSetToJson(const PolishParamSet& set);

}  // namespace PolishSpace
