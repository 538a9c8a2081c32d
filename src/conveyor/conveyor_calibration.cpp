// The conveyor's calibrations on the pendant: three taught points give the encoder resolution
// and the conveyor's user frame, the workpiece sensor's position from a latched encoder
// reading and a touch, the grab gesture, and the tracking limits taken from the robot's pose.
#include <json/json.h>

#include <cmath>
#include <memory>

#include "conveyor/conveyor.h"
#include "conveyor/encoder.h"
#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/config_file_util.h"
#include "foundation/config/default_files.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "io/logical_io.h"
#include "joblang/robot_pos.h"
#include "jobs/controller.h"
#include "robot/frame_files.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace TrackSpace {

namespace {

// The tag under which this code's log lines and messages are written, apart from the few that use
// "file" or "debug".
constexpr const char* CAL_TAG = "conveyor";
constexpr int MSG_FILE_RW_FAILED = 0x4111;
constexpr int MSG_SAME_ENCODER = 0x4381;
constexpr int MSG_RESOLUTION_DEVIATES = 0x4382;
constexpr int MSG_SAME_POINT = 0x4383;
constexpr int MSG_SENSOR_SETTINGS = 0x4384;
constexpr int MSG_SENSOR_CALIBRATING = 0x438e;
constexpr int MSG_SENSOR_DONE = 0x438f;
constexpr int MSG_SENSOR_NOT_TRIGGERED = 0x4390;
constexpr int MSG_SENSOR_TRIGGERED = 0x4391;
constexpr int USER_FRAME_SAVE_DELAY_MS = 1;
constexpr double RAD_TO_DEG = 180.0 / 3.141592653589793;
// The six members calibrateSensor stores under "sensorCalibration". clearSensorCalibration zeroes
// exactly these and calcSensorPos reads them by the same spelling, so a renamed key has to change
// in all three places.
const char* const kCalibrationKeys[6] = {"IO_encodorValue",      "IO_encodorCircles", "calib_encodorValue",
                                         "calib_encodorCircles", "calib_X",           "calib_Y"};

// Reads a number from the settings file for arithmetic. Booleans, NaN and infinities become 0.0,
// so one bad entry cannot spread through the sums and divisions that use it.
double calReal(const Json::Value& v)
{
    if (v.isBool()) return 0.0;
    const double d = jsonDouble(v, 0.0);
    return std::isfinite(d) ? d : 0.0;
}

bool calIntegerIn(const Json::Value& v, int lo, int hi, int& out)
{
    if (v.isBool() || !(v.isDouble() || jsonIsIntegral(v))) return false;
    const double d = v.asDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < lo || d > hi) return false;
    out = static_cast<int>(d);
    return true;
}

// Puts one record in both the log and the pendant's message list, so the two carry the same code,
// robot and conveyor.
void postConveyorMessage(int code, int robot, int conveyor)
{
    const MessageRecord record(code, robot, conveyor);
    ilog_msg(CAL_TAG, record);
    sendMsgToTeachBox(record, false);
}

// The section of conveyor index c in a file read for change, grown where it lacks parts.
Json::Value& sectionOf(Json::Value& root, int c)
{
    // A level of the wrong type is replaced by an empty container, which drops what it held.
    // Indexing past the end makes JsonCpp extend the array with nulls: index 3 of an empty array
    // gives size 4. The returned reference points into root and is valid only as long as root is.
    if (!root.isObject()) root = Json::Value(Json::objectValue);
    Json::Value& all = root["conveyortrack"];
    if (!all.isArray()) all = Json::Value(Json::arrayValue);
    Json::Value& s = all[static_cast<Json::ArrayIndex>(c)];
    if (!s.isObject()) s = Json::Value(Json::objectValue);
    return s;
}

// Finds taught point p of conveyor index c, both counted from 0, so posNum 1 to 3 arrives here as
// 0 to 2. The points sit in the file's top-level "userCoord" array, outside the conveyor's own
// section, and come into being on first use like the parts in sectionOf.
Json::Value& pointOf(Json::Value& root, int c, int p)
{
    Json::Value& tables = root["userCoord"];
    if (!tables.isArray()) tables = Json::Value(Json::arrayValue);
    Json::Value& table = tables[static_cast<Json::ArrayIndex>(c)];
    if (!table.isArray()) table = Json::Value(Json::arrayValue);
    return table[static_cast<Json::ArrayIndex>(p)];
}

}  // namespace

// Sends a reply straight to the pendant, for answers that no request object carries, such as those
// of the sensor task. The newline the writer may leave at the end is cut off first, and the length
// travels as 16 bits, so the text has to stay below 65536 bytes.
void Conveyor::sendReply(const Json::Value& reply, int code) const
{
    std::string text = writeFastJson(reply);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    pushSendCmd(code, static_cast<uint16_t>(text.size()), text.c_str(), false);
}

// Takes the robot's joints and converts them to the user frame this conveyor is set to. The
// seventh joint value is zeroed before the conversion, and only the first six results are copied
// out. Without a robot it returns false and leaves pose untouched.
bool Conveyor::poseInConveyorFrame(double pose[6]) const
{
    const std::shared_ptr<Robot> robot = robotOfNumber(robotNumber());
    if (!robot) return false;
    double joints[7] = {};
    (void)robot->getCurrentPos(joints, 0);
    joints[6] = 0.0;
    double user[7] = {};
    robot->ACStoUCS(joints, userCoord(), user, false);
    for (int i = 0; i < 6; ++i) pose[i] = user[i];
    return true;
}

// Teaches one of the three points: the robot's pose and the encoder reading are stored together as
// one row. False means a bad request, no robot or a failed write; an unreadable file returns true,
// because the operator has already been told by a message.
bool Conveyor::calibratePoint(const Json::Value& request)
{
    int posNum = 0;
    if (m_conveyorIndex < 0 || m_conveyorIndex >= CONVEYOR_COUNT) return false;
    if (!calIntegerIn(jsonMember(request, "posNum"), 1, 3, posNum)) return false;
    log_i("file", "传送带跟踪:标定当前点坐标！");
    const std::shared_ptr<Robot> robot = robotOfNumber(robotNumber());
    if (!robot) return false;
    double pose[7] = {};
    (void)robot->getCurrentPos(pose, 1);
    // The encoder is read right after the pose, since calcResolutionAndUserCoord takes the two as
    // belonging to the same belt position.
    int32_t circles = 0;
    const int64_t value = getEncoderValue(circles);
    {
        std::lock_guard<std::mutex> lock(conveyorFileLock());
        Json::Value root;
        if (jsonutil::readJsonFile(CONVEYOR_FILE, root) < 0) {
            const MessageRecord record(MSG_FILE_RW_FAILED, 0);
            ilog_msg("file", record);
            sendMsgToTeachBox(record, false);
            return true;
        }
        // Row layout: 0 to 5 the pose, 6 the encoder value, 7 its circles. clearCalibratedPos
        // writes eight zeros to match. The count is stored as a double, which is exact up to 2^53.
        Json::Value point(Json::arrayValue);
        for (int i = 0; i < 6; ++i) point.append(pose[i]);
        point.append(static_cast<double>(value));
        point.append(circles);
        pointOf(root, m_conveyorIndex, posNum - 1) = point;
        log_i("debug", "点%d编码值:%f，圈数:%d！", posNum, static_cast<double>(value), circles);
        if (!writeConfigFile(root)) return false;
    }
    // Called once the block above has released the file lock and the new row is written; the other
    // calibrations keep the same order.
    readConveyorParam();
    Json::Value reply(Json::objectValue);
    reply["posX"] = pose[0];
    reply["posY"] = pose[1];
    reply["encodorValue"] = static_cast<double>(value);
    reply["posNum"] = posNum;
    sendReply(reply, 0x4813);
    return true;
}

// Puts zeros in the point's place instead of removing the row, so the other points keep their
// index. The reply has the same code and members as calibratePoint's, so the pendant shows a
// cleared point the way it shows a taught one.
bool Conveyor::clearCalibratedPos(const Json::Value& request)
{
    int posNum = 0;
    if (m_conveyorIndex < 0 || m_conveyorIndex >= CONVEYOR_COUNT) return false;
    if (!calIntegerIn(jsonMember(request, "posNum"), 1, 3, posNum)) return false;
    log_i("file", "传送带跟踪:清空标定坐标！");
    {
        std::lock_guard<std::mutex> lock(conveyorFileLock());
        Json::Value root;
        if (jsonutil::readJsonFile(CONVEYOR_FILE, root) < 0) {
            const MessageRecord record(MSG_FILE_RW_FAILED, 0);
            ilog_msg("file", record);
            sendMsgToTeachBox(record, false);
            return true;
        }
        Json::Value point(Json::arrayValue);
        for (int i = 0; i < 8; ++i) point.append(0);
        pointOf(root, m_conveyorIndex, posNum - 1) = point;
        if (!writeConfigFile(root)) return false;
    }
    readConveyorParam();
    Json::Value reply(Json::objectValue);
    reply["posX"] = 0;
    reply["posY"] = 0;
    reply["encodorValue"] = 0;
    reply["posNum"] = posNum;
    sendReply(reply, 0x4813);
    return true;
}

// Points 1 and 2 give the resolution as encoder counts per unit of distance; all three give the
// user frame. If the points are too close or the counts are equal, it stops with a message before
// the frame is touched, yet returns true since the operator has been told.
bool Conveyor::calcResolutionAndUserCoord()
{
    if (m_conveyorIndex < 0 || m_conveyorIndex >= CONVEYOR_COUNT) return false;
    const CalibratedPoint p1 = calibratedPoint(0);
    const CalibratedPoint p2 = calibratedPoint(1);
    // The third point plays no part in the resolution; it is needed only for the frame.
    const CalibratedPoint p3 = calibratedPoint(2);
    {
        std::lock_guard<std::mutex> lock(conveyorFileLock());
        Json::Value root;
        // An unreadable file skips just the resolution. The points were fetched before the file
        // was opened, so the frame is still calibrated below.
        if (jsonutil::readJsonFile(CONVEYOR_FILE, root) < 0) {
            log_i("file", "读取传送带跟踪配置文件失败！");
        } else {
            double sum = 0.0;
            // Only X, Y and Z count towards the distance, not the orientation. Points (0,0,0) and
            // (300,400,0) give d = 500.
            for (int i = 0; i < 3; ++i) sum += (p2.pose[i] - p1.pose[i]) * (p2.pose[i] - p1.pose[i]);
            const double d = std::sqrt(sum);
            // Written as a negation so that a NaN distance is refused too; a plain d <= 0.1 would
            // let it through to the division.
            if (!(d > 0.1)) {
                postConveyorMessage(MSG_SAME_POINT, robotNumber(), conveyorNumber());
                return true;
            }
            const int64_t counts =
                calcEncoderDelta(p1.encoderValue, p1.encoderCircles, p2.encoderValue, p2.encoderCircles);
            // Equal readings would give a resolution of 0, which calcSensorPos refuses to divide
            // by. A missing encoder is reported with the same message.
            if (!m_encoder || counts == 0) {
                postConveyorMessage(MSG_SAME_ENCODER, robotNumber(), conveyorNumber());
                return true;
            }
            // The absolute value keeps the resolution positive whichever way the encoder counts:
            // -10000 counts over 500 units give 20.
            const double resolution = std::fabs(static_cast<double>(counts)) / d;
            Json::Value& conveyor = sectionOf(root, m_conveyorIndex)["conveyor"];
            if (!conveyor.isObject()) conveyor = Json::Value(Json::objectValue);
            const double old = calReal(jsonMember(conveyor, "encoderResolution"));
            // An old value near zero counts as not calibrated yet, so there is nothing to compare
            // with and no division by zero.
            if (std::fabs(old) > 0.1) {
                const double error = (resolution - old) / old;
                log_i(CAL_TAG, "初始分辨率:%f;当前分辨率:%f;误差:%f", old, resolution, error);
                // A change above 5 % is reported but not refused: going from 18 to 20 gives 0.111,
                // so the message is sent and 20 is stored all the same.
                if (std::fabs(error) > 0.05) {
                    const MessageRecord record(MSG_RESOLUTION_DEVIATES, robotNumber(), conveyorNumber());
                    log_e(CAL_TAG, "%s:%f", record.text.c_str(), error);
                    sendMsgToTeachBox(record, false);
                }
            }
            conveyor["encoderResolution"] = resolution;
            if (!writeConfigFile(root)) return false;
        }
    }
    // From here on only the frame is left. Its success or failure does not alter this method's
    // result, because calibrateUserCoord answers the pendant itself.
    readConveyorParam();
    log_i("file", "传送带跟踪:标定编码器分辨率！");
    (void)calibrateUserCoord(p1.pose, p2.pose, p3.pose, userCoord());
    return true;
}

// Computes user frame userNum from three points and saves it with them in the robot's frame file.
// That file goes through the shared CfgFileBuff cache, not through conveyorFileLock. Both outcomes
// send reply 0x3c02, which is why "result" starts as false and turns true only at the end.
bool Conveyor::calibrateUserCoord(const double p1[6], const double p2[6], const double p3[6], int userNum)
{
    Json::Value reply(Json::objectValue);
    reply["result"] = false;
    const std::shared_ptr<Robot> robot = robotOfNumber(robotNumber());
    double frame[6] = {};
    // Frame 0 is the base and numbers beyond the file's range are no frame: never written.
    if (!robot || userNum < 1 || userNum > 999 || robot->calibrateUserFrameBy3Points(p1, p2, p3, frame) != 0) {
        sendReply(reply, 0x3c02);
        return false;
    }
    UserFrameVector& frames = robot->getUserFrames();
    CfgFileBuff* cache = CfgFileBuff::getInstance();
    Json::Value& file = cache->rwFileRead(std::string(), frames.fileID());
    Json::Value& data = file["User"]["data"];
    // Grows the table until index userNum exists: with 3 entries and frame 5, entries 3, 4 and 5
    // are added. The loop relies on resetUserFrame creating the entry at the index it is given, as
    // that growth is what ends it.
    while (!data.isArray() || static_cast<int>(data.size()) <= userNum) {
        if (!data.isArray()) data = Json::Value(Json::arrayValue);
        resetUserFrame(file, static_cast<int>(data.size()));
    }
    Json::Value& entry = data[static_cast<Json::ArrayIndex>(userNum)];
    if (!entry.isObject()) entry = Json::Value(Json::objectValue);
    const double* points[3] = {p1, p2, p3};
    // The first point is stored as origin O, the second as X and the third as Y, each with its own
    // flag under "result".
    const char* const keys[3] = {"O", "X", "Y"};
    for (Json::ArrayIndex i = 0; i < 6; ++i) entry["Calibration"][i] = frame[i];
    for (int k = 0; k < 3; ++k) {
        for (Json::ArrayIndex i = 0; i < 6; ++i) entry[keys[k]][i] = points[k][i];
        entry["result"][keys[k]] = true;
    }
    // The edit was made in place in the cache's own JSON tree; this call queues it for saving, and
    // the flush and the re-read of the frame follow in that order. Note the index: readOneFrame
    // takes userNum - 1, while "data" is indexed by userNum itself.
    cache->rwFileWrite(std::string(), frames.fileID(), USER_FRAME_SAVE_DELAY_MS);
    // On disk before the answer: a power cut right after it keeps the frame.
    (void)cache->flushFile(frames.fileID());
    (void)frames.readOneFrame(userNum - 1);
    // The transform in use is rebuilt only when the edited frame is the current one, and only
    // after the frame has been read back, so that it works from the new values.
    if (userNum == robot->curUserNum()) robot->updateUserTransMatrix();
    reply["result"] = true;
    sendReply(reply, 0x3c02);
    return true;
}

// Answers with the stored calibration first, even while a run is under way, and then starts the
// task that waits for the sensor. A request during a run therefore refreshes the pendant without
// starting a second task.
bool Conveyor::startCalibrateSensorPos()
{
    if (m_conveyorIndex < 0 || m_conveyorIndex >= CONVEYOR_COUNT) return false;
    log_i(CAL_TAG, "传送带跟踪：开始标定传感器位置！");
    Json::Value root;
    readConfigFile(root);
    Json::Value reply(Json::objectValue);
    // sectionOf may add missing parts here, but only to this local copy, which is never written
    // back.
    reply["sensorCalibration"] = sectionOf(root, m_conveyorIndex)["sensorCalibration"];
    sendReply(reply, 0x4819);
    if (m_sensorCalibRunning.load()) return true;
    // With any other detection source there is no sensor input to wait for, so the operator gets a
    // message and no task is created.
    if (detectSrcType() != 1) {
        postConveyorMessage(MSG_SENSOR_SETTINGS, robotNumber(), conveyorNumber());
        return true;
    }
    // All four flags are set before the task exists. Set afterwards, they could overwrite a
    // trigger the task has already reported or a stop it has been sent.
    m_sensorCalibRunning.store(true);
    m_sensorCalibStop.store(false);
    m_sensorTriggered.store(false);
    m_sensorAccepted.store(false);
    TaskInfo info = TaskInfos::Convey_SensorCalibrate;
    // The suffix tells the robots' tasks apart: robot index 0 adds "Robot_A", index 1 "Robot_B".
    info.name += std::string("Robot_") + static_cast<char>('A' + m_robotIndex);
    // The task reads and writes the settings file: parsing and writing it overflow the task
    // table's 4 KiB (16 KiB after rounding). Same name and priority, a larger stack.
    if (info.stackSize < 0x20000) info.stackSize = 0x20000;
    if (!createTask(info, &Conveyor::sensorTaskEntry, this)) {
        // Without a task nobody would clear the running flag, and every later start would return
        // early, so it is taken back here.
        m_sensorCalibRunning.store(false);
        m_sensorCalibStop.store(true);
        log_i(CAL_TAG, "传感器标定任务创建失败！");
        return false;
    }
    return true;
}

// The running flag is cleared here and not in calibrateSensor, so each of its early returns is
// covered. The task works on the object passed as arg, which has to outlive it.
void* Conveyor::sensorTaskEntry(void* arg)
{
    auto* self = static_cast<Conveyor*>(arg);
    self->calibrateSensor();
    self->m_sensorCalibRunning.store(false);
    return nullptr;
}

// Runs in its own task in two waits: first for the sensor input to reach its trigger level, then
// for the operator to accept through calibrateSensorPos. In between, the belt carries the
// workpiece to where the robot can touch it. m_sensorCalibStop ends either wait without storing
// anything.
void Conveyor::calibrateSensor()
{
    postConveyorMessage(MSG_SENSOR_CALIBRATING, robotNumber(), conveyorNumber());
    for (;;) {
        // The input is tested before the stop flag, so a sensor already at its trigger level when
        // the task starts counts as triggered at once.
        if (Dig_IO_Read_In(diCapturePos()) == sensorTrg()) break;
        if (m_sensorCalibStop.load()) {
            log_i(CAL_TAG, "传感器标定结束 11");
            return;
        }
        (void)sleepMs(10);
    }
    // Reading A is taken before the message and the flag, as close to the trigger as the 10 ms
    // polling allows. Any belt travel before this line shifts the computed sensor position.
    int32_t circlesA = 0;
    const int64_t valueA = getEncoderValue(circlesA);
    postConveyorMessage(MSG_SENSOR_TRIGGERED, robotNumber(), conveyorNumber());
    // Set only once A is held, so an accept cannot come through before there is a reading to pair
    // it with.
    m_sensorTriggered.store(true);
    while (!m_sensorAccepted.load()) {
        if (m_sensorCalibStop.load()) {
            log_i(CAL_TAG, "传感器标定结束 22");
            return;
        }
        (void)sleepMs(100);
    }
    // Reading B and the pose belong together: they say where the workpiece is after the belt has
    // moved from A to B.
    int32_t circlesB = 0;
    const int64_t valueB = getEncoderValue(circlesB);
    double pose[6] = {};
    (void)poseInConveyorFrame(pose);
    Json::Value stored(Json::objectValue);
    stored["IO_encodorValue"] = static_cast<double>(valueA);
    stored["IO_encodorCircles"] = circlesA;
    stored["calib_encodorValue"] = static_cast<double>(valueB);
    stored["calib_encodorCircles"] = circlesB;
    stored["calib_X"] = pose[0];
    stored["calib_Y"] = pose[1];
    {
        // The lock covers only the read, change and write of the file. Held during the waits
        // above, it would block the file's other users for as long as the operator takes.
        std::lock_guard<std::mutex> lock(conveyorFileLock());
        Json::Value root;
        readConfigFile(root);
        sectionOf(root, m_conveyorIndex)["sensorCalibration"] = stored;
        // A failed write ends the run without the reply or the done message, so the pendant is not
        // told of values that were not saved.
        if (!writeConfigFile(root)) return;
    }
    readSensorParam();
    Json::Value reply(Json::objectValue);
    reply["sensorCalibration"] = stored;
    reply["robot"] = robotNumber();
    reply["conveyorID"] = conveyorNumber();
    sendReply(reply, 0x4819);
    postConveyorMessage(MSG_SENSOR_DONE, robotNumber(), conveyorNumber());
}

// Only raises the flag the waiting task polls; the measuring and saving happen in calibrateSensor,
// up to about 100 ms later. Before the trigger it changes nothing and sends a message.
bool Conveyor::calibrateSensorPos()
{
    if (m_conveyorIndex < 0 || m_conveyorIndex >= CONVEYOR_COUNT) return false;
    if (m_sensorTriggered.load()) {
        m_sensorAccepted.store(true);
    } else {
        log_i(CAL_TAG, "操作无效，传感器被触发后才能标定");
        postConveyorMessage(MSG_SENSOR_NOT_TRIGGERED, robotNumber(), conveyorNumber());
    }
    return true;
}

// Works the touched point back to the sensor by subtracting the belt's travel between the two
// readings. With calib_X = 800, 5000 counts and a resolution of 20, X becomes 800 - 250 = 550.
bool Conveyor::calcSensorPos()
{
    if (m_conveyorIndex < 0 || m_conveyorIndex >= CONVEYOR_COUNT) return false;
    log_i(CAL_TAG, "传送带跟踪：计算传感器标定位置！");
    const double resolution = encoderResolution();
    // The travel is divided by the resolution: without one there is no finite position.
    if (!(resolution > 0)) return false;
    {
        std::lock_guard<std::mutex> lock(conveyorFileLock());
        Json::Value root;
        readConfigFile(root);
        Json::Value& s = sectionOf(root, m_conveyorIndex);
        const Json::Value& cal = s["sensorCalibration"];
        // Converting a double outside the int64_t range is undefined, so magnitudes from 9.2e18,
        // just under 2^63, read as 0.
        const auto int64Of = [](const Json::Value& v) {
            const double d = calReal(v);
            return std::fabs(d) < 9.2e18 ? static_cast<int64_t>(d) : 0;
        };
        const int64_t counts = calcEncoderDelta(int64Of(jsonMember(cal, "IO_encodorValue")),
                                                static_cast<int32_t>(int64Of(jsonMember(cal, "IO_encodorCircles"))),
                                                int64Of(jsonMember(cal, "calib_encodorValue")),
                                                static_cast<int32_t>(int64Of(jsonMember(cal, "calib_encodorCircles"))));
        Json::Value& pos = s["sensorPos"];
        if (!pos.isObject()) pos = Json::Value(Json::objectValue);
        // Only X is corrected, as the belt is taken to run along the X axis of its frame. The
        // counts keep their sign, so travel the other way moves the sensor the other way.
        pos["X"] = calReal(jsonMember(cal, "calib_X")) - static_cast<double>(counts) / resolution;
        pos["Y"] = calReal(jsonMember(cal, "calib_Y"));
        if (!writeConfigFile(root)) return false;
    }
    readSensorParam();
    return true;
}

// Gives the gesture twice: as stored, with angles in radians, and as a copy with A, B and C in
// degrees, where 1.5708 becomes about 90. Z is the same in both.
Json::Value Conveyor::grabReply(const Json::Value& grab) const
{
    Json::Value reply(Json::objectValue);
    reply["grabGesture"] = grab;
    reply["grabGestureDeg"] = grab;
    for (const char* k : {"A", "B", "C"}) reply["grabGestureDeg"][k] = calReal(jsonMember(grab, k)) * RAD_TO_DEG;
    reply["robot"] = robotNumber();
    reply["conveyorID"] = conveyorNumber();
    return reply;
}

// Stores the height and the three angles of the current pose in the conveyor's frame. X and Y are
// left out, since they change as the workpiece travels.
bool Conveyor::calibrateGrabGesture()
{
    if (m_conveyorIndex < 0 || m_conveyorIndex >= CONVEYOR_COUNT) return false;
    log_i(CAL_TAG, "传送带跟踪：标定抓取姿态！");
    double pose[6] = {};
    if (!poseInConveyorFrame(pose)) return false;
    Json::Value grab(Json::objectValue);
    grab["Z"] = pose[2];
    grab["A"] = pose[3];
    grab["B"] = pose[4];
    grab["C"] = pose[5];
    {
        std::lock_guard<std::mutex> lock(conveyorFileLock());
        Json::Value root;
        readConfigFile(root);
        sectionOf(root, m_conveyorIndex)["grabGesture"] = grab;
        if (!writeConfigFile(root)) return false;
    }
    readSensorParam();
    sendReply(grabReply(grab), 0x481d);
    return true;
}

// Type 0 clears the sensor calibration, type 1 the grab gesture. The whole object is replaced by
// zeros, but a "sensorPos" already computed stays until calcSensorPos runs again.
bool Conveyor::clearSensorCalibration(const Json::Value& request)
{
    if (m_conveyorIndex < 0 || m_conveyorIndex >= CONVEYOR_COUNT) return false;
    log_i(CAL_TAG, "传送带跟踪：清空传感器标定参数！");
    int type = -1;
    if (!calIntegerIn(jsonMember(request, "type"), 0, 1, type)) return false;
    Json::Value cleared(Json::objectValue);
    if (type == 0) {
        for (const char* k : kCalibrationKeys) cleared[k] = 0;
    } else {
        for (const char* k : {"Z", "A", "B", "C"}) cleared[k] = 0;
    }
    {
        std::lock_guard<std::mutex> lock(conveyorFileLock());
        Json::Value root;
        readConfigFile(root);
        sectionOf(root, m_conveyorIndex)[type == 0 ? "sensorCalibration" : "grabGesture"] = cleared;
        if (!writeConfigFile(root)) return false;
    }
    readSensorParam();
    // Each branch reuses the reply code of the calibration it undoes, so the pendant updates the
    // same fields.
    if (type == 0) {
        Json::Value reply(Json::objectValue);
        reply["sensorCalibration"] = cleared;
        reply["robot"] = robotNumber();
        reply["conveyorID"] = conveyorNumber();
        sendReply(reply, 0x4819);
    } else {
        sendReply(grabReply(cleared), 0x481d);
    }
    return true;
}

// Saves the whole pose in row type - 1 for moveToCalibratedPos and replies with the one coordinate
// the limit needs: type 3 reads axis[2] = 1, which is Y. The limit itself is not changed here. The
// conveyor needs a real user frame, 1 to 999.
bool Conveyor::getPosParmCalibration(int type)
{
    if (m_conveyorIndex < 0 || m_conveyorIndex >= CONVEYOR_COUNT) return false;
    log_i(CAL_TAG, "获取传送带跟踪位置参数标定(type=%d)！", type);
    if (type < 1 || type > 7 || userCoord() < 1 || userCoord() > 999) return false;
    double pose[6] = {};
    if (!poseInConveyorFrame(pose)) return false;
    // X for the start, end and receive limits, Y and Z for their ranges.
    const int axis[7] = {0, 0, 1, 1, 2, 2, 0};
    {
        std::lock_guard<std::mutex> lock(conveyorFileLock());
        Json::Value root;
        readConfigFile(root);
        if (!root.isObject()) root = Json::Value(Json::objectValue);
        Json::Value& tmp = root["posToMoveTmp"];
        if (!tmp.isArray()) tmp = Json::Value(Json::arrayValue);
        // Fills the table up to seven rows of six zeros, so that every type has its row: a table
        // of two gets five more.
        for (Json::ArrayIndex k = tmp.size(); k < 7; ++k) tmp.append(jsonutil::jsonFilledArray(6, 0.0));
        Json::Value row(Json::arrayValue);
        for (double v : pose) row.append(v);
        tmp[static_cast<Json::ArrayIndex>(type - 1)] = row;
        if (!writeConfigFile(root)) return false;
    }
    Json::Value reply(Json::objectValue);
    reply["value"] = pose[axis[type - 1]];
    reply["robot"] = robotNumber();
    reply["conveyorID"] = conveyorNumber();
    reply["type"] = type;
    sendReply(reply, 0x4834);
    return true;
}

// Drives the robot back to the pose getPosParmCalibration saved for this type. It reads the row in
// the user frame set now, so a frame changed since then also moves the target.
bool Conveyor::moveToCalibratedPos(int type)
{
    if (m_conveyorIndex < 0 || m_conveyorIndex >= CONVEYOR_COUNT) return false;
    log_i(CAL_TAG, "运动到传送带跟踪位置标定点(type=%d)", type);
    const int user = userCoord();
    if (type < 1 || type > 7 || user < 1 || user > 999) return false;
    const std::shared_ptr<Robot> robot = robotOfNumber(robotNumber());
    Controller* controller = Controller::getInstance();
    // A move from the pendant: only in teach mode with the servo on, which takes the deadman held.
    if (!robot || !controller || ControllerState::get().m_teachState.load() != MODE_TEACH ||
        robot->getServoState() != 3)
        return false;
    Json::Value root;
    readConfigFile(root);
    const Json::Value& row = jsonElement(jsonMember(root, "posToMoveTmp"), static_cast<Json::ArrayIndex>(type - 1));
    double userPose[7] = {};
    for (Json::ArrayIndex i = 0; i < 6; ++i) userPose[i] = calReal(jsonElement(row, i));
    // The pose is in the conveyor's frame: the move goes to the same place given in the base frame.
    double base[7] = {};
    robot->UCStoMCS(userPose, user, base);
    RobotPos target;
    for (double& v : target.data) v = 0.0;
    target.data[0] = 1;
    target.data[1] = 1;
    // The seven base-frame values go to data[7] to data[13]; the entries before them are zero
    // except the first two.
    for (int i = 0; i < 7; ++i) target.data[7 + i] = base[i];
    // The move runs at the jog speed chosen on the pendant, passed for all three of the
    // instruction's speed arguments.
    const int v = robot->jogState().jogSpeedStage.load();
    controller->runMoveInstruction(robotNumber(), 1, target, v, v, v);
    return true;
}

}  // namespace TrackSpace
