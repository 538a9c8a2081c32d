#pragma once
// The three seam craft files: their default content and the shared way every set reads and
// changes them through the configuration-file cache.
#include <json/value.h>

#include <atomic>
#include <mutex>
#include <string>

namespace SeamSpace {

constexpr const char* LASER_TRACK_FILE = "craft/seamtrack/lasertrack.json";
constexpr const char* TOUCH_SEARCH_FILE = "craft/seamtrack/touchsearch.json";
constexpr const char* ARC_TRACK_FILE = "craft/seamtrack/arctrack.json";
constexpr const char* LASER_TRACK_VERSION = "1.0.8";
constexpr const char* TOUCH_SEARCH_VERSION = "1.0.2";
constexpr const char* ARC_TRACK_VERSION = "1.0.2";
constexpr const char* SEAM_TAG = "seamtrack";
constexpr int SEAM_ROBOTS = 4;

// Status texts that name a craft area in the operator messages.
constexpr int STATUS_LASER_SENSOR = 19;
constexpr int STATUS_TOUCH_SEARCH = 20;
constexpr int STATUS_ARC_TRACK = 38;
constexpr int STATUS_LASER_DEVICE = 49;
constexpr int STATUS_LASER_TRACK = 50;
constexpr int STATUS_LASER_SEARCH = 51;
constexpr int STATUS_LASER_TRACK_FILE = 63;
constexpr int STATUS_LASER_SEARCH_FILE = 64;
constexpr int STATUS_TOUCH_SEARCH_FILE = 65;
constexpr int STATUS_ARC_TRACK_FILE = 66;

// Address a new laser-sensor entry starts with.
constexpr const char* DEFAULT_SENSOR_IP = "192.168.1.100";

// One craft file as the sets see it: the cache identifier is taken once, by the first reader.
class SeamFile {
public:
    using Creator = void (*)(const char* path);
    SeamFile(const char* path, const char* version, Creator creator)
        : m_path(path), m_version(version), m_creator(creator)
    {}
    // The first call creates a missing or unusable file (reporting 0x4001 / 0x4002 with the
    // status text statusText for robotNumber) and registers it in the cache.
    void open(int robotNumber, int statusText);
    // The cached value; false when it cannot be read or carries another version.
    bool read(Json::Value& out) const;
    // Hands the changed value back; the save task writes it at once.
    void write(const Json::Value& value) const;
    const char* path() const { return m_path; }

private:
    const char* m_path;
    const char* m_version;
    Creator m_creator;
    std::atomic<int> m_id{0};
    std::mutex m_openLock;
};

SeamFile& laserTrackFile();
SeamFile& touchSearchFile();
SeamFile& arcTrackFile();

// "robot" followed by the number, and the decimal key of a 1-based number.
std::string robotKey(int robotNumber);
std::string numberKey(int number);

// The member of parent as an object, made one (replacing any other type) when it is not.
Json::Value& objectMember(Json::Value& parent, const std::string& key);

void setDefaultSensorCalibration(Json::Value& value, int robotNumber, int setNumber);
void setDefaultTouchSearch(Json::Value& value, int robotNumber, int setNumber);
void setDefaultArcTrack(Json::Value& value, int robotNumber, int setNumber);
Json::Value defaultLaserParam();
Json::Value defaultTrackEntry();
Json::Value defaultSearchEntry();

// The vendor whose sensors have a search link of their own.
constexpr const char* HB_VENDOR = "锐博视";
// True, logged and reported (0x6366), for a vendor without the operation.
bool refuseUnsupportedVendor(const std::string& vendor);

// Message 0x4005 (range exceeded) naming the status text, to the pendant and the log; a
// parameter of 0 or more goes with it.
void sendRangeMessage(int statusText, const char* logTag, int param = -1);

}  // namespace SeamSpace
