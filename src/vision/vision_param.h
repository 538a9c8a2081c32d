#pragma once
// The settings of one camera channel (a vision unit) of a robot, as kept in
// craft/vision/vision.json, and the state the pendant's vision pages keep between requests.
// Nine units per robot; unit n of every robot shares the file's entries with index n.
//
// Task side: the pendant dispatcher (one request at a time) and the photo task use an object;
// the photo-running flag keeps them apart.
#include <json/value.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace VisionSpace {

constexpr int VISION_UNITS = 9;
constexpr const char* VISION_FILE = "craft/vision/vision.json";
constexpr const char* VISION_FILE_VERSION = "1.1.0";
// The camera address of a new file; the cell builder sets the real one.
constexpr const char* DEFAULT_CAMERA_IP = "192.168.1.100";

enum ProtocolKind : int { KIND_TEXT = 0, KIND_ADTECH = 1, KIND_QUILO = 2 };

struct VisionProtocolSettings {
    int kind = KIND_TEXT;
    int type = 0;
    int timeOut = 0;
    int angleDirection = 0;
    int angleUnit = 0;
    bool hasTCS = false;
    bool hasUCS = false;
    bool singleTarget = false;
    double scale = 0;
    double cameraHeight = 0;
    std::string frameHeader;
    std::string separator;
    std::string endMark;
    std::string failFlag;
    std::string successFlag;
};

struct VisionSettings {
    int userCoordNum = 0;
    bool server = false;
    std::string ip;
    int portNum = 0;
    int portOne = 0;
    int portTwo = 0;
    VisionProtocolSettings protocol;
    int triggerMode = 0;
    int ioPort = 0;
    int intervals = 0;
    bool triggerOnce = false;
    std::string triggerStr;
    double xExcursion = 0;
    double yExcursion = 0;
    double zExcursion = 0;
    double angleExcursion = 0;
    double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
    std::string customerName;
    std::string initialPosture;
    // An optional address the listening link accepts alone (empty: any peer).
    std::string allowedPeer;
};

// A point of 14 values laid out as a robot position: header [0..6] (coordinate type, a second
// header value, 0, tool, user frame, 0, 0), then x, y, z (mm), A, B, C (radians), 0.
using VisionPoint = std::array<double, 14>;

// One camera target; mm and the camera's angle unit.
struct VisionTarget {
    int group = 0;
    int coordType = 0;
    int header = 0;
    int tool = 0;
    int user = 0;
    double x = 0, y = 0, z = 0, a = 0, b = 0, c = 0;
    double angle = 0;
};

struct VisionDebugPoint {
    VisionPoint origin{};
    VisionPoint current{};
    int circle = 0;
    long long encoder = 0;
};

// Writes the default file to path (the creator for readOrCreateJsonFile).
void createConfigFile(const char* path);
// File order (pose 0..6, header 7..13) into memory order (header 0..6, pose 7..13).
void readVisionPoint(const Json::Value& array, VisionPoint& out);
// The protocol kind a customer name selects.
int protocolKindOf(const std::string& customerName);
// A preset name the pendant may choose: letters, digits, '_' and '-', 1 to 64 of them.
bool isPresetName(const std::string& name);

class VisionParam {
public:
    VisionParam(int robot, int visionNum);
    ~VisionParam();
    VisionParam(const VisionParam&) = delete;
    VisionParam& operator=(const VisionParam&) = delete;

    void readParams(int visionNum, VisionSettings& settings);
    // The object's own settings read again from the file.
    void reload() { readParams(m_visionNum, m_settings); }
    bool setConveyorNum(int number);

    // Pendant settings services; false: the dispatcher reports a bad parameter.
    bool setNetPara(const Json::Value& request);
    bool inquireNetPara(Json::Value& reply);
    bool setPosPara(const Json::Value& request);
    bool inquirePosPara(Json::Value& reply);
    bool setRangePara(const Json::Value& request);
    bool inquireRangePara(Json::Value& reply);
    bool inquireIPParam(const Json::Value& request, Json::Value& reply);
    std::string buildSampleData() const;
    void stopVisionForSetting();

    // Pendant debugging services.
    void inquirePosDebugParams(Json::Value& reply);
    void calcDebugOffsetPos(Json::Value& reply);
    void clearDebuggingPos();
    // mode 0 try photo, 1 position-debug photo; one photo task at a time.
    void startTakePhotoTask(int mode);
    void calibrateGrabGesture(Json::Value& reply);
    void moveToSelectedPoint(const Json::Value& request);
    // The robot point a camera target stands for (the grab pose's orientation for planar types).
    void targetToVisionPoint(VisionPoint& point, const VisionTarget& target) const;

    int robot() const { return m_robot; }
    int visionNum() const { return m_visionNum; }
    const VisionSettings& settings() const { return m_settings; }
    const VisionPoint& datumPoint() const { return m_datumPoint; }
    const VisionPoint& grabPose() const { return m_grabPose; }
    bool photoRunning() const { return m_photoRunning.load(); }
    int photoMode() const { return m_photoMode; }
    int conveyorNum() const { return m_conveyorNum; }
    const VisionTarget* tryTarget() const { return m_tryTarget.get(); }
    size_t debugPointCount() const { return m_debugPoints.size(); }

private:
    bool addressList(std::string& list) const;
    void takePhoto();
    void sendTryCamPoint(const std::string& raw, std::vector<std::unique_ptr<VisionTarget>>& targets);
    void sendPosDebugPoint(std::vector<std::unique_ptr<VisionTarget>>& targets);

    int m_robot;
    int m_visionNum;
    VisionPoint m_datumPoint{};
    VisionPoint m_grabPose{};
    VisionSettings m_settings;
    int m_conveyorNum = 1;
    std::atomic<bool> m_photoRunning{false};
    int m_photoMode = 0;
    std::unique_ptr<VisionTarget> m_tryTarget;
    std::vector<VisionDebugPoint> m_debugPoints;
};

// Normalises the pose of a point that is not a joint point: A, B, C into -pi..pi, values
// below 0.0001 in magnitude to 0.
void normalizeVisionPose(VisionPoint& point);

}  // namespace VisionSpace
