// The hand-eye calibration of a laser sensor against the tool, and the sensor's switching on
// and off from the pendant.
#include <Eigen/LU>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "joblang/robot_pos.h"
#include "jobs/controller.h"
#include "kinematics/matrix_types.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "seam/laser_comm.h"
#include "seam/laser_sensor.h"
#include "seam/param_sets.h"
#include "seam/seam_files.h"

namespace SeamSpace {

namespace {

// Point 1 is the target the others refer to, points 2, 4 and 7 give the solution, and points 3, 5
// and 6 check it.
constexpr int CALIB_POINTS = 7;
constexpr int CALIB_POSE_VALUES = 7;
constexpr int CALIB_SENSOR_TRIES = 3;
constexpr int MSG_SEAM_NOT_FOUND = 0x6358;
constexpr int MSG_SEAM_VALUE = 0x6359;
constexpr int MSG_LINK_FAILED = 0x6363;
constexpr int MSG_SENSOR_INIT_FAILED = 0x6367;
constexpr int MSG_POINT_NOT_RECORDED = 0x6368;
// The pendant's request of the move, named in its refusal.
constexpr int MSG_MOVE_TO_POINT = 0x4144;
constexpr int MSG_CALIB_DATA_WRONG = 0x6369;
constexpr int MSG_CALIB_ERROR_TOO_LARGE = 0x636A;
constexpr int MOVE_TYPE_MOVJ = 1;
constexpr int SENSOR_SWITCH_PAUSE_MS = 50;
// Largest deviation of a check point from point 1 (mm, rad) that a calibration may have.
constexpr double CALIB_MAX_ERROR = 1.0;
// Readings whose determinant is smaller than this lie practically on one line in the sensor's x-z
// plane and fix no solution.
constexpr double CALIB_MIN_DETERMINANT = 1e-12;

std::string pointKey(int k) { return "point" + std::to_string(k); }

// Brings a difference of two angles into -pi to pi, so that nearly equal orientations on either
// side of the jump compare as close: 6.2 becomes about -0.083. NaN fails both comparisons and
// comes back as NaN, which the calibration check relies on.
double wrappedAngle(double a)
{
    while (a > M_PI) a -= 2.0 * M_PI;
    while (a < -M_PI) a += 2.0 * M_PI;
    return a;
}

double det3(const double m[3][3])
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

void sleepForMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void sendRobotMessage(int code, int robotNumber) { sendMsgToTeachBox(MessageRecord(code, robotNumber), false); }

}  // namespace

// The search and the laser are switched off over the link, so the disconnect has to come last.
// Without a connection there is nothing to do.
void LaserSensor::closeSensor()
{
    const std::shared_ptr<LaserComm> link = getInstance(m_robot, m_number);
    if (!link || !link->isConnected()) return;
    link->closeSearch();
    link->closeLaser();
    link->disconnect();
}

// Returns 0 with x and z set, or -1 after a message to the pendant, with x and z untouched. It
// blocks the caller for up to three sampling periods plus the reads themselves.
int LaserSensor::communicateWithSensor(double& x, double& z)
{
    const std::shared_ptr<LaserComm> link = getInstance(m_robot, m_number);
    if (!link || !link->isConnected()) {
        log_e(SEAM_TAG, "传感器%d连接失败", m_robot + 1);
        sendRobotMessage(MSG_LINK_FAILED, m_robot + 1);
        return -1;
    }
    const int period = settings().timePeriod;
    // The header has no step because a good reading returns at once; only failures are counted.
    for (int failures = 0; failures < CALIB_SENSOR_TRIES;) {
        SeamInfo info;
        // A reading that arrives can still carry no seam, so validity is required as well.
        if (link->readSensorData(info) && info.validity) {
            x = info.x;
            z = info.z;
            return 0;
        }
        // A negative period from the settings counts as no wait.
        sleepForMs(period > 0 ? period : 0);
        ++failures;
        log_i(SEAM_TAG, "搜寻失败%d次", failures);
    }
    log_e(SEAM_TAG, "焊缝寻位失败");
    sendMsgToTeachBox(MessageRecord(MSG_SEAM_NOT_FOUND, 0), false);
    return -1;
}

// Does more than answer: it also connects the sensor and makes it ready for recording points. The
// reply is filled before the sensor is touched, so a sensor that fails to start does not cost the
// pendant the list of recorded points.
void LaserSensor::sensorCalib_inquireRecordResult(Json::Value& reply)
{
    log_i(SEAM_TAG, "查询激光器标定的标定点");
    SeamFile& file = laserTrackFile();
    Json::Value root;
    if (!file.read(root)) {
        log_i(SEAM_TAG, "读取激光跟踪配置文件失败");
        return;
    }
    // A sensor without a calibration block gets the default one, written to the file before the
    // reply is filled.
    if (!jsonMember(jsonMember(jsonMember(root, robotKey(m_robot + 1).c_str()), numberKey(m_number + 1).c_str()),
                    "sensorCalibration")
             .isObject()) {
        setDefaultSensorCalibration(root, m_robot + 1, m_number + 1);
        file.write(root);
    }
    fillRecordResult(reply);
    const LaserSettings s = settings();
    if (refuseUnsupportedVendor(s.vendor)) return;
    const std::shared_ptr<LaserComm> link = getInstance(m_robot, m_number);
    if (!link) return;
    link->setSettings(s);
    if (!link->connect()) return;
    const int robotNumber = m_robot + 1;
    // Holds the log text of the first step that failed and is used as a format string with the
    // robot number, so every text assigned here needs exactly one %d.
    const char* failure = nullptr;
    // Each step runs only when the one before it succeeded: communication, laser, search, then the
    // task. The pauses lie between the switching commands.
    if (!link->startComm() || !link->openLaser()) {
        failure = "传感器%d激光打开失败";
    } else {
        sleepForMs(SENSOR_SWITCH_PAUSE_MS);
        if (!link->openSearch()) {
            failure = "传感器%d寻位使能失败";
        } else {
            sleepForMs(SENSOR_SWITCH_PAUSE_MS);
            // The calibration searches with the laser task of search parameter set 1.
            LaserSearchParams* search = seamObject<LaserSearchParams>(m_robot, m_number);
            if (search == nullptr || !link->setTask(search->getTaskParam(1).laserTaskId))
                failure = "传感器%d焊缝参数设置失败";
        }
    }
    if (failure != nullptr) {
        log_e("seamsearch", failure, robotNumber);
        sendRobotMessage(MSG_SENSOR_INIT_FAILED, robotNumber);
    }
}

// Returns 0 when the point number or the vendor is refused and the reply is left alone; otherwise
// 1, with recordResult telling whether the point was stored. Recording a point again overwrites
// its pose and its reading.
int LaserSensor::sensorCalib_recordPoint(int pointNum, Json::Value& reply)
{
    if (pointNum < 1 || pointNum > CALIB_POINTS) return 0;
    if (refuseUnsupportedVendor(settings().vendor)) return 0;
    log_i(SEAM_TAG, "标定激光器：记录点%d", pointNum);
    reply["robot"] = m_robot + 1;
    reply["fileNum"] = m_number + 1;
    reply["pointNum"] = pointNum;
    double pose[CALIB_POSE_VALUES] = {};
    const std::shared_ptr<Robot> robot = robotOfNumber(m_robot + 1);
    // The pose is taken before the sensor is read, and the reading may take several tries. The arm
    // must stand still meanwhile, or the two do not belong together.
    if (!robot || !robot->getCurrentPos(pose, 1)) {
        reply["recordResult"] = false;
        return 1;
    }
    double x = 0.0, z = 0.0;
    // Point 1 is where the tool itself is at the feature, so it needs no sensor; its reading is
    // stored as 0, 0 and does not enter the solution.
    if (pointNum != 1) {
        if (communicateWithSensor(x, z) != 0) {
            reply["recordResult"] = false;
            return 1;
        }
        MessageRecord value;
        value.setMsg(MSG_SEAM_VALUE, 0);
        // The parameters are integers and lose the fraction, 12.7 becoming 12; the text gets the
        // full values.
        value.param = {static_cast<int>(x), static_cast<int>(z)};
        // The text set by setMsg is the format here and is replaced by the result.
        formatMessage(value.text, value.text, x, z);
        sendMsgToTeachBox(value, false);
        log_d(SEAM_TAG, "焊缝寻位点%d寻位值:x=%f,z=%f", pointNum, x, z);
    }
    SeamFile& file = laserTrackFile();
    Json::Value root;
    // The file is read only after the wait for the sensor, so a change written during that wait is
    // not overwritten with older content.
    if (!file.read(root)) {
        reply["recordResult"] = false;
        return 1;
    }
    Json::Value& block = objectMember(objectMember(objectMember(root, robotKey(m_robot + 1)), numberKey(m_number + 1)),
                                      "sensorCalibration");
    Json::Value point(Json::arrayValue);
    for (double v : pose) point.append(v);
    block[pointKey(pointNum)] = point;
    Json::Value reading;
    reading["x"] = x;
    reading["z"] = z;
    block["sensor" + std::to_string(pointNum)] = reading;
    // The flag goes in with the pose and the reading in one write. The move and the calculation go
    // by this flag before they use a point.
    objectMember(block, "recordResult")[pointKey(pointNum)] = true;
    file.write(root);
    reply["recordResult"] = true;
    return 1;
}

// Returns 0 only for a point number out of range. The value 1 means the request was dealt with,
// which includes the refusals, not that the arm moves.
int LaserSensor::sensorCalib_moveTo(int pointNum)
{
    if (pointNum < 1 || pointNum > CALIB_POINTS) return 0;
    if (refuseUnsupportedVendor(settings().vendor)) return 1;
    Json::Value root;
    (void)laserTrackFile().read(root);
    const Json::Value& block =
        jsonMember(jsonMember(jsonMember(root, robotKey(m_robot + 1).c_str()), numberKey(m_number + 1).c_str()),
                   "sensorCalibration");
    const std::shared_ptr<Robot> robot = robotOfNumber(m_robot + 1);
    // An unreadable file ends up here too: with no flag found, the point counts as not recorded.
    if (!jsonBool(jsonMember(jsonMember(block, "recordResult"), pointKey(pointNum).c_str())) || !robot) {
        log_e(SEAM_TAG, "传感器标定点%d尚未标定", pointNum);
        sendMsgToTeachBox(MessageRecord(MSG_POINT_NOT_RECORDED, 0, pointNum), false);
        return 1;
    }
    // A move from the pendant: only in teach mode with the servo on, which takes the deadman held.
    if (ControllerState::get().m_teachState.load() != MODE_TEACH || robot->getServoState() != 3) {
        std::string reason;
        formatMessage(reason, std::string("传感器标定点%d的运动只在示教模式下伺服开且握住使能开关时进行"), pointNum);
        log_e(SEAM_TAG, "%s", reason.c_str());
        // The refusal of the request, with why in place of the state's word.
        MessageRecord refusal;
        refusal.setMsgParam(MSG_COMMAND_REFUSED, 0, MSG_MOVE_TO_POINT);
        formatMessage(refusal.text, refusal.text, MSG_MOVE_TO_POINT, reason.c_str());
        sendMsgToTeachBox(refusal, false);
        return 1;
    }
    RobotPos target;
    for (double& v : target.data) v = 0.0;
    target.data[0] = 1;
    target.data[1] = 1;
    const Json::Value& point = jsonMember(block, pointKey(pointNum).c_str());
    // The pose belongs in slots 7 to 13 of the target, so the seven stored values are shifted by
    // 7.
    for (Json::ArrayIndex i = 0; i < CALIB_POSE_VALUES; ++i) target.data[7 + i] = jsonDouble(jsonElement(point, i));
    const int speed = robot->runSpeedPercent();
    if (Controller* c = Controller::getInstance())
        c->runMoveInstruction(m_robot + 1, MOVE_TYPE_MOVJ, target, speed, speed, speed);
    return 1;
}

// Solves where the sensor sits on the tool. In the tool frame the feature lies at a * x + b * z +
// t for a reading x, z, so three points give three equations for each component. The other three
// points then test the solution, and nothing is written unless all of them pass.
void LaserSensor::sensorCalib_calculate(Json::Value& reply)
{
    if (refuseUnsupportedVendor(settings().vendor)) return;
    log_i(SEAM_TAG, "标定激光器：计算");
    reply["robot"] = m_robot + 1;
    reply["fileNum"] = m_number + 1;
    // Set to false first, so every early return below answers as a failure.
    reply["result"] = false;
    SeamFile& file = laserTrackFile();
    Json::Value root;
    if (!file.read(root)) return;
    // A reference into root, so root must not be changed while block is in use; the writing access
    // comes after its last use.
    const Json::Value& block =
        jsonMember(jsonMember(jsonMember(root, robotKey(m_robot + 1).c_str()), numberKey(m_number + 1).c_str()),
                   "sensorCalibration");
    // Every point takes part in the solve or the check: a missing one would enter as zeros.
    for (int k = 1; k <= CALIB_POINTS; ++k) {
        if (!jsonBool(jsonMember(jsonMember(block, "recordResult"), pointKey(k).c_str()))) {
            log_e(SEAM_TAG, "传感器标定点%d尚未标定", k);
            sendMsgToTeachBox(MessageRecord(MSG_POINT_NOT_RECORDED, 0, k), false);
            return;
        }
    }
    const std::shared_ptr<Robot> robot = robotOfNumber(m_robot + 1);
    if (!robot) return;
    // Indexed by point number, with slot 0 unused.
    double pose[CALIB_POINTS + 1][CALIB_POSE_VALUES] = {};
    double sx[CALIB_POINTS + 1] = {}, sz[CALIB_POINTS + 1] = {};
    for (int k = 1; k <= CALIB_POINTS; ++k) {
        const Json::Value& p = jsonMember(block, pointKey(k).c_str());
        for (Json::ArrayIndex i = 0; i < CALIB_POSE_VALUES; ++i) pose[k][i] = jsonDouble(jsonElement(p, i));
        const Json::Value& s = jsonMember(block, ("sensor" + std::to_string(k)).c_str());
        sx[k] = jsonDouble(jsonMember(s, "x"));
        sz[k] = jsonDouble(jsonMember(s, "z"));
    }
    // The feature seen from points 2, 4 and 7, in each point's tool frame.
    const int solvePoints[3] = {2, 4, 7};
    double d[3][3] = {};
    for (int n = 0; n < 3; ++n) {
        const int k = solvePoints[n];
        const Matrix3 r = robot->eulerToRotMatrix(pose[k][3], pose[k][4], pose[k][5]);
        // The vector from the tool to point 1 is in base axes, and the inverse rotation turns it
        // into the tool's own axes. For a tool turned 90 degrees about z, the base vector (10, 0,
        // 0) becomes (0, -10, 0).
        const Eigen::Vector3d v =
            r.inverse() * Eigen::Vector3d(pose[1][0] - pose[k][0], pose[1][1] - pose[k][1], pose[1][2] - pose[k][2]);
        for (int j = 0; j < 3; ++j) d[n][j] = v[j];
    }
    // One row per solving point, in the same order as d. The column of ones carries the constant
    // offset t.
    const double m[3][3] = {{sx[2], sz[2], 1.0}, {sx[4], sz[4], 1.0}, {sx[7], sz[7], 1.0}};
    const double det = det3(m);
    // The determinant is twice the signed area of the triangle the readings form: (0,0), (3,0),
    // (0,4) give 12, while (0,0), (1,1), (2,2) give 0. The finite test is needed because a NaN
    // would pass the comparison.
    if (!std::isfinite(det) || std::fabs(det) < CALIB_MIN_DETERMINANT) {
        log_e(SEAM_TAG, "传感器标定数据错误，请重新标定");
        sendMsgToTeachBox(MessageRecord(MSG_CALIB_DATA_WRONG, 0), false);
        return;
    }
    // Cramer's rule per component: a_j x + b_j z + t_j = d_j.
    double a[3], b[3], t[3];
    for (int j = 0; j < 3; ++j) {
        double ma[3][3], mb[3][3], mt[3][3];
        for (int n = 0; n < 3; ++n) {
            // Each copy gets one column replaced by the right-hand side. With the readings (0,0),
            // (3,0), (0,4) and components 5, 8, 5, the determinants are 12, 0 and 60 over 12, so a
            // is 1, b is 0 and t is 5.
            for (int c = 0; c < 3; ++c) ma[n][c] = mb[n][c] = mt[n][c] = m[n][c];
            ma[n][0] = d[n][j];
            mb[n][1] = d[n][j];
            mt[n][2] = d[n][j];
        }
        a[j] = det3(ma) / det;
        b[j] = det3(mb) / det;
        t[j] = det3(mt) / det;
    }
    const double axb[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    double rot[9];
    for (int j = 0; j < 3; ++j) {
        // Stored row by row: a fills column 0 and b column 2, the places the check below reads
        // them from.
        rot[3 * j] = a[j];
        rot[3 * j + 1] = axb[j];
        rot[3 * j + 2] = b[j];
    }
    log_d(SEAM_TAG, "mtx_r:%f, %f, %f, %f, %f, %f, %f, %f, %f", rot[0], rot[1], rot[2], rot[3], rot[4], rot[5], rot[6],
          rot[7], rot[8]);
    log_d(SEAM_TAG, "mtx_t:%f, %f, %f", t[0], t[1], t[2]);
    // The check points must come back onto point 1; an error either way counts.
    for (int k : {3, 5, 6}) {
        double q[3];
        // A reading has no third coordinate, so the middle column takes no part.
        for (int j = 0; j < 3; ++j) q[j] = rot[3 * j] * sx[k] + rot[3 * j + 2] * sz[k] + t[j];
        double predicted[CALIB_POSE_VALUES];
        // Starts from the check point's pose, which is then shifted in its tool frame. The offset
        // has no rotation, so the angle errors compare the orientation of the check point with
        // that of point 1, and the two must not differ by more than the limit either.
        for (int i = 0; i < CALIB_POSE_VALUES; ++i) predicted[i] = pose[k][i];
        const double offset[CALIB_POSE_VALUES] = {q[0], q[1], q[2], 0.0, 0.0, 0.0, 0.0};
        // Out of the arm's reach: no prediction, the point fails the check.
        if (!robot->toolFrameOffsetPos(1, predicted, offset))
            for (double& v : predicted) v = std::numeric_limits<double>::quiet_NaN();
        double err[6];
        double worst = 0.0;
        for (int i = 0; i < 6; ++i) {
            err[i] = predicted[i] - pose[1][i];
            if (i >= 3) err[i] = wrappedAngle(err[i]);
            // A NaN would lose every comparison and slip through as no error; as HUGE_VAL it fails
            // the check.
            const double e = std::isfinite(err[i]) ? std::fabs(err[i]) : HUGE_VAL;
            if (e > worst) worst = e;
        }
        log_d(SEAM_TAG, "posErr:%f, %f, %f, %f, %f, %f", err[0], err[1], err[2], err[3], err[4], err[5]);
        // The largest of the six errors decides, and one bad point ends the calculation. The file
        // has not been written yet, so an earlier calibration stays in it.
        if (worst > CALIB_MAX_ERROR) {
            log_e(SEAM_TAG, "传感器标定结果误差过大，请重新标定");
            sendMsgToTeachBox(MessageRecord(MSG_CALIB_ERROR_TOO_LARGE, 0), false);
            return;
        }
    }
    Json::Value& stored = objectMember(objectMember(objectMember(root, robotKey(m_robot + 1)), numberKey(m_number + 1)),
                                       "sensorCalibration");
    Json::Value r(Json::arrayValue), tr(Json::arrayValue);
    for (double v : rot) r.append(v);
    for (double v : t) tr.append(v);
    stored["matrix_r"] = r;
    stored["matrix_t"] = tr;
    // Written together with both matrices, and only once the check points have passed.
    stored["calibrated"] = true;
    file.write(root);
    loadCalibration();
    reply["result"] = true;
}

}  // namespace SeamSpace
