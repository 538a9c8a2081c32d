/*
 * Computes the poses for grinding back and forth along the edge between two taught ends. A first
 * track tilts the tool about the edge, shifts both ends by tool offset and wear, then hands over
 * to the continuing track, which appends the passes and any feed. The resulting ends and the
 * running pass count stay in the object, so a later call resumes where the last pass ended, until
 * reset clears them. Conversions between poses and matrices go through a replaceable model.
 */
#include "crafts/polish_edge.h"

#include <Eigen/Geometry>
#include <Eigen/LU>

#include <algorithm>
#include <cmath>

#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "interpreter/run_host.h"

namespace PolishSpace {

namespace {

constexpr const char* POLISH_EDGE_TAG = "polish";
constexpr const char* POLISH_DEBUG_TAG = "debug";
constexpr int MSG_EDGE_TOO_SHORT = 0x638B;
constexpr double MIN_EDGE_LENGTH = 0.1;
constexpr double NO_TILT_DEG = 1.0;
constexpr double MIN_FEED = 0.1;
constexpr double POLISH_PI = 3.141592653589793;

class HostPoseModel : public IPolishPoseModel {
public:
    Eigen::Matrix4d poseToMatrix(int robotIndex, const PolishPose& pose) override
    {
        double m[16];
        if (IRunHost* h = interp::runHost(robotIndex + 1)) {
            h->poseToMatrix(pose.data(), m);
        } else {
            for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
        }
        Eigen::Matrix4d out;
        // Copied by element because the host's array is row-major while Eigen stores by column by
        // default.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) out(r, c) = m[r * 4 + c];
        return out;
    }
    PolishPose matrixToPose(int robotIndex, const Eigen::Matrix4d& t) override
    {
        PolishPose pose{};
        IRunHost* h = interp::runHost(robotIndex + 1);
        if (!h) return pose;
        double m[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) m[r * 4 + c] = t(r, c);
        h->matrixToPose(m, pose.data());
        return pose;
    }
};

// Passes count from 0: even ones run from start to end, odd ones back. An odd number therefore
// means the tool stands at the end pose before that pass.
bool oddPass(int pass) { return pass % 2 != 0; }

void logPose(const char* format, double angle, const PolishPose& p)
{
    log_i(POLISH_DEBUG_TAG, format, angle, p[0], p[1], p[2], p[3], p[4], p[5]);
}

}  // namespace

IPolishPoseModel& robotPoseModel()
{
    static auto* const model = new HostPoseModel;
    return *model;
}

EdgeAlgorithm::EdgeAlgorithm(IPolishPoseModel* model) : m_model(model ? *model : robotPoseModel()) {}

void EdgeAlgorithm::setTrackPos(const PolishPose& start, const PolishPose& end)
{
    m_startPose = start;
    m_endPose = end;
}

void EdgeAlgorithm::setEdgeParam(int times, double angleDeg)
{
    m_times = times;
    m_angle = angleDeg;
}

void EdgeAlgorithm::reset()
{
    m_times = 0;
    m_passCount = 0;
    m_angle = 0.0;
    m_startPose = PolishPose{};
    m_endPose = PolishPose{};
}

PolishPose EdgeAlgorithm::toolFrameOffsetPos(int robotIndex, const PolishPose& pose, const Eigen::Vector3d& offset)
{
    // The offset in the pose's own tool frame: only the position moves.
    const Eigen::Matrix4d m = m_model.poseToMatrix(robotIndex, pose);
    // The offset is turned into the base frame before it is added. With tool Z pointing straight
    // down, an offset of (0, 0, 2) lowers the position by 2.
    const Eigen::Vector3d moved = m.block<3, 1>(0, 3) + m.block<3, 3>(0, 0) * offset;
    PolishPose out = pose;
    for (int i = 0; i < 3; ++i) out[static_cast<size_t>(i)] = moved[i];
    return out;
}

// Turns the pose by theta radians about the axis a through its own position, so the position stays
// and only the orientation changes. The vector a must have unit length, which the caller ensures.
PolishPose EdgeAlgorithm::calcRotationPos(int robotIndex, double theta, const Eigen::Vector3d& a, const PolishPose& p)
{
    log_i(POLISH_DEBUG_TAG, "rotationAxisVec = %f,%f,%f,机器人%d", a.x(), a.y(), a.z(), robotIndex + 1);
    const Eigen::Matrix4d m = m_model.poseToMatrix(robotIndex, p);
    // Builds a vector perpendicular to the axis: two components stay 1 and the third is solved so
    // that the dot product is 0. The divisor is a component above 0.01 in size, or z when x and y
    // are both tiny. For a = (1, 0, 0) this gives (0, 1, 1) before normalizing.
    Eigen::Vector3d u(1.0, 1.0, 1.0);
    if (std::fabs(a.x()) > 0.01)
        u.x() = (-a.y() - a.z()) / a.x();
    else if (std::fabs(a.y()) > 0.01)
        u.y() = (-a.x() - a.z()) / a.y();
    else
        u.z() = (-a.x() - a.y()) / a.z();
    u.normalize();
    const Eigen::Vector3d v = a.cross(u).normalized();
    Eigen::Matrix4d k = Eigen::Matrix4d::Identity();
    k.block<3, 1>(0, 0) = u;
    k.block<3, 1>(0, 1) = v;
    k.block<3, 1>(0, 2) = a;
    k.block<3, 1>(0, 3) = Eigen::Vector3d(p[0], p[1], p[2]);
    log_i(POLISH_DEBUG_TAG, "rotated angle = %f", theta);
    Eigen::Matrix4d rz = Eigen::Matrix4d::Identity();
    rz(0, 0) = std::cos(theta);
    rz(0, 1) = -std::sin(theta);
    rz(1, 0) = std::sin(theta);
    rz(1, 1) = std::cos(theta);
    // Read from right to left: into the axis frame, a turn about its Z, and back out.
    const Eigen::Matrix4d t = k * rz * k.inverse() * m;
    const PolishPose r = m_model.matrixToPose(robotIndex, t);
    log_i(POLISH_DEBUG_TAG, "rotated posMCS = %f,%f,%f,%f,%f,%f", r[0], r[1], r[2], r[3], r[4], r[5]);
    return r;
}

// Returns 0 when tilted, 1 when the angle is within one degree or NaN and the poses stay
// untouched, -1 when the edge is too short to give a direction. The edge direction comes from the
// stored ends, not from s and e. Both poses receive the orientation computed from s, so the end's
// own orientation is replaced.
int EdgeAlgorithm::cumulativeRotationGesture(int robotIndex, double angleDeg, PolishPose& s, PolishPose& e)
{
    if (!(std::fabs(angleDeg) > NO_TILT_DEG)) return 1;
    Eigen::Vector3d d(m_endPose[0] - m_startPose[0], m_endPose[1] - m_startPose[1], m_endPose[2] - m_startPose[2]);
    const double len = d.norm();
    if (len < MIN_EDGE_LENGTH) {
        log_i(POLISH_EDGE_TAG, "打磨轨迹长度太小%lf len:%f", len, MIN_EDGE_LENGTH);
        MessageRecord record;
        record.setMsg(MSG_EDGE_TOO_SHORT, robotIndex + 1);
        formatMessage(record.text, record.text, len);
        sendMsgToTeachBox(record, false);
        return -1;
    }
    d /= len;
    const PolishPose r = calcRotationPos(robotIndex, angleDeg * POLISH_PI / 180.0, d, s);
    for (size_t i = 3; i < 6; ++i) {
        s[i] = r[i];
        e[i] = r[i];
    }
    return 0;
}

int EdgeAlgorithm::calcMotionTrack(int robotIndex, PolishParamSet set, EdgePath& path)
{
    // Wear adds to the Z offset, so it shifts the ends even when the set offsets are zero.
    const Eigen::Vector3d os(set.startToolOffset[0], set.startToolOffset[1], set.startToolOffset[2] + set.toolWear);
    const Eigen::Vector3d oe(set.endToolOffset[0], set.endToolOffset[1], set.endToolOffset[2] + set.toolWear);
    PolishPose s = m_startPose;
    PolishPose e = m_endPose;
    // The tilt goes into the copies; the members keep the taught orientation that the shifts below
    // still need.
    const int tilt = cumulativeRotationGesture(robotIndex, m_angle, s, e);
    if (tilt < 0) return -1;
    if (tilt == 0) {
        path.push_back(s);
        logPose("angle=%f,startPos=%f,%f,%f,%f,%f,%f", m_angle, s);
    }
    // Each end shifts in the tool frame of its own taught orientation.
    if (os.squaredNorm() > 0) {
        m_startPose = toolFrameOffsetPos(robotIndex, m_startPose, os);
        for (size_t i = 0; i < 3; ++i) s[i] = m_startPose[i];
        path.push_back(s);
    }
    if (oe.squaredNorm() > 0) {
        m_endPose = toolFrameOffsetPos(robotIndex, m_endPose, oe);
        for (size_t i = 0; i < 3; ++i) e[i] = m_endPose[i];
    }
    m_startPose = s;
    m_endPose = e;
    // The tilt is used up here, or the continuing track called next would apply it a second time.
    m_angle = 0.0;
    return calcContinueMotionTrack(robotIndex, set, path) == 0 ? 0 : -1;
}

int EdgeAlgorithm::calcContinueMotionTrack(int robotIndex, PolishParamSet set, EdgePath& path)
{
    PolishPose s = m_startPose;
    PolishPose e = m_endPose;
    // Begins where the last pass ended; a tilt then adds the same point again with the new
    // orientation, turning the tool in place.
    path.push_back(oddPass(m_passCount) ? e : s);
    const int tilt = cumulativeRotationGesture(robotIndex, m_angle, s, e);
    if (tilt < 0) return -1;
    if (tilt == 0) {
        path.push_back(oddPass(m_passCount) ? e : s);
        logPose("angle=%f,startPos=%f,%f,%f,%f,%f,%f", m_angle, s);
    }
    log_i(POLISH_DEBUG_TAG, "feedCycle=%d,feedValue=%f", set.feedCycle, set.feedValue);
    // A negative count runs no pass.
    const int times = std::max(0, m_times);
    // A positive cycle also keeps the modulo below from dividing by zero.
    const bool feeds = set.feedCycle > 0 && std::fabs(set.feedValue) > MIN_FEED;
    const Eigen::Vector3d feed(0.0, 0.0, set.feedValue);
    // The numbering runs on across calls, so the feed rhythm does too. With 5 passes from 0 and a
    // cycle of 2, the poses after the first s are e, s, then fed s and e, s, then s and e fed
    // twice.
    for (int k = m_passCount; k < m_passCount + times; ++k) {
        if (feeds && k > 0 && k % set.feedCycle == 0) {
            s = toolFrameOffsetPos(robotIndex, s, feed);
            e = toolFrameOffsetPos(robotIndex, e, feed);
            path.push_back(oddPass(k) ? e : s);
            path.push_back(oddPass(k) ? s : e);
        } else {
            path.push_back(oddPass(k) ? s : e);
        }
    }
    m_startPose = s;
    m_endPose = e;
    // The parity picks the next starting end: after 3 passes the count is odd and the tool is at
    // e.
    m_passCount += times;
    return 0;
}

}  // namespace PolishSpace
