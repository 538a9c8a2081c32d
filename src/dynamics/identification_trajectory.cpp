/*
 * Computes a fixed, periodic six-joint motion from Fourier coefficients, and the span of heights
 * the arm covers along it. jointRadians gives the angles at one moment and is the source of both
 * uses: trajectoryDegrees samples it over 10 s for the motion itself, while calcZRange passes its
 * samples through the forward kinematics. The latter runs in a task of its own for robot 1,
 * guarded by a flag that admits one calculation at a time. The size factor comes from Dynamics,
 * which also receives the height range before it is sent out.
 */
#include "dynamics/identification_trajectory.h"

#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "dynamics/dynamics.h"
#include "foundation/log/elog.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/joint_vector.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace idtraj {

namespace {

// Very nearly 2 * pi / 10, so the curve and its harmonics repeat every 10 s.
constexpr double kOmega = 0.62831852;
constexpr double kPiTraj = 3.1415926;
constexpr int kTypeGeneral6S = 1;
constexpr int kTypeGeneral6S1 = 7;

// a1, b1, ..., a5, b5, c per joint.
constexpr double kType1[JOINTS][11] = {
    {-0.019235145429565, -0.0577072583538728, 0.706180202107777, -0.691526359440283, -0.396848432220259,
     -0.682112813157601, 0.411569156408159, 0.23582329162996, -0.701665780866112, 0.50876105003748, -0.74824045431387},
    {-0.00326445869870144, -0.145398037169791, 0.474299663133011, -0.307891297651017, -0.692661492200743,
     0.490594077742412, -0.711655726445588, -0.167811269652438, 0.933282014212022, -0.0078713044291321,
     -0.285427528043522},
    {0.312854592379118, 0.00534724078171644, 0.337318368594215, 0.00817082509500794, 0.270305334924964,
     0.03692370261924, 0.634968024976046, 0.0732301388773316, -1.55544632087434, -0.0850761108677557,
     0.0366579459653422},
    {0.149909439492993, -0.0200253903833044, 0.419827477848877, 0.610934859410406, 0.258453890388427, 0.950060587689861,
     0.24669334647428, -1.86591329731277, -1.07488415420458, 0.682325419548797, 0.433085526151545},
    {-0.0117813622074081, -0.321222309477275, -0.268012891188412, -0.409261009098857, 0.0528140290414629,
     -0.421606158432175, 0.0944644661191888, -0.0134215428630363, 0.132515758235168, 0.491649794884732,
     -0.909433032727269},
    {1.81332301779661, -0.399103994731618, -0.375906381502132, -0.152140666772603, 0.528541879515308, -1.95253277641045,
     -1.99266237606999, 0.850062964977521, 0.0267038602602086, 0.632146359519616, -1.25266649842992},
};

// Same column order as the table above.
constexpr double kType7[JOINTS][11] = {
    {0.191404582909464, -0.124600053369425, -1.00003063765608, 1.01023247671227, 0.549178287659615, -0.0357701110256208,
     -0.16663758965338, -0.0371891936544711, 0.426085356740384, -0.327959558472073, 0.467443804659395},
    {0.00347905187622026, 0.946602432552722, -0.10032032305207, -0.0499924830901302, -0.561374002752962,
     -0.843770691764546, 0.102403566002462, -0.0971710985018221, 0.55581170792635, 0.414675800585693, 1.11247980931865},
    {-0.319137748288537, 0.821265776979798, -0.141378287644092, -0.041899016186442, -0.338859921721829,
     -0.461508571333637, 1.19190359736596, -0.149252613548551, -0.392527639711507, 0.24881368471764, 1.04871912856921},
    {-0.307503945965216, 0.148343477469236, -0.27156571091492, -1.211284069596, 0.45413757028366, 0.825372777453949,
     0.540011533812702, 1.43708446906405, -0.415079447216226, -1.19004630937906, -0.0969451636539238},
    {0.373572492981821, -0.46795476112986, 1.0355829854207, -0.577883103669143, 0.487320322137616, 0.292751426662146,
     -0.65577744012384, 0.513695424880258, -1.24069836041629, -0.261863002207865, -0.928289107806648},
    {0.507490850231717, 0.138773786439765, -0.610478700516817, -0.574857578731546, 0.875876417733163, 0.701260596571453,
     -2.20950831989611, -1.02882293794907, 1.43661975244805, 0.604490266621053, -0.0815018965620306},
};

std::atomic<bool> g_rangeTaskRunning{false};

// Lowers the flag even when there is no robot, so the next request can start.
void* rangeTaskEntry(void*)
{
    if (const std::shared_ptr<Robot> robot = robotOfNumber(1)) calcZRange(*robot);
    g_rangeTaskRunning.store(false);
    return nullptr;
}

}  // namespace

// The sum is the integral of a * cos(w * t) + b * sin(w * t), so a and b are velocity amplitudes
// and c shifts the position. At t = 0 the sines vanish, leaving scale * (c - sum of b / w). A
// robot type without a table gets zero for all joints.
void jointRadians(int robotType, double scale, double t, double q[JOINTS])
{
    const double(*c)[11] = robotType == kTypeGeneral6S ? kType1 : robotType == kTypeGeneral6S1 ? kType7 : nullptr;
    for (int j = 0; j < JOINTS; ++j) {
        if (c == nullptr) {
            q[j] = 0.0;
            continue;
        }
        double sum = 0.0;
        for (int k = 1; k <= 5; ++k) {
            const double w = k * kOmega;
            // Harmonic 1 uses columns 0 and 1, harmonic 5 columns 8 and 9; column 10 is the
            // offset.
            sum += (c[j][2 * k - 2] * std::sin(w * t) - c[j][2 * k - 1] * std::cos(w * t)) / w;
        }
        q[j] = scale * (sum + c[j][10]);
    }
}

// Returns one list per joint; a refused speed gives six empty lists, not an empty result. The
// speed sets the number of points over the fixed 10 s: 100 gives 10000 points 1 ms apart, 50 gives
// 20000 points 0.5 ms apart.
std::vector<std::vector<double>> trajectoryDegrees(int robotType, double traSize, double traVel)
{
    std::vector<std::vector<double>> axes(JOINTS);
    // Checked before the division: 0 or a negative speed gives no point at all.
    if (!(traVel > 0.0) || traVel > 1e6) return axes;
    const int n = static_cast<int>(1e6 / traVel);
    if (n < 1) return axes;
    const double dt = 10.0 / n;
    for (auto& a : axes) a.reserve(static_cast<size_t>(n));
    double q[JOINTS];
    // The last point lies one step before 10 s; the curve's period makes the point at 10 s equal
    // to the first.
    for (int i = 0; i < n; ++i) {
        jointRadians(robotType, traSize / 100.0, i * dt, q);
        for (int j = 0; j < JOINTS; ++j) axes[static_cast<size_t>(j)].push_back(q[j] * 180.0 / kPiTraj);
    }
    return axes;
}

void calcZRange(Robot& robot)
{
    Dynamics* dyn = Dynamics::instance();
    // Without a Dynamics instance the scale is 0, so all angles are zero.
    const double scale = (dyn ? dyn->getTraSize() : 0.0) / 100.0;
    const int type = static_cast<int>(robot.robotType());
    RobotModelProxy* proxy = robot.modelProxy();
    double zMax = 0.0;
    double zMin = 0.0;
    // The kinematics take exactly the robot's axes and give 6 pose values (7 past six axes).
    const int axes = robot.robotAxisNum();
    JointVector q(axes, 0.0);
    JointVector pose(axes > JOINTS ? 7 : 6, 0.0);
    double angles[JOINTS];
    for (int i = 0; i < SAMPLES; ++i) {
        jointRadians(type, scale, i * RANGE_STEP, angles);
        // Axes past the sixth keep the 0 they were created with.
        for (int j = 0; j < JOINTS && j < axes; ++j) q[j] = angles[j];
        // Without a proxy the pose stays zero and the range comes out as 0 to 0.
        if (proxy != nullptr) proxy->calcForwardKin(q, pose);
        const double z = pose.size() > 2 ? pose[2] : 0.0;
        // The first sample sets both ends. Starting from 0 would distort the range: heights from
        // 300 to 500 would report a minimum of 0.
        if (i == 0) {
            zMax = zMin = z;
        } else {
            zMax = std::max(zMax, z);
            zMin = std::min(zMin, z);
        }
    }
    if (dyn != nullptr) dyn->setZRange(zMax, zMin);
    Json::Value reply;
    reply["zMax"] = zMax;
    reply["zMin"] = zMin;
    const std::string text = Json::FastWriter().write(reply);
    pushSendCmd(0x7609, static_cast<uint16_t>(text.size()), text.c_str(), false);
    log_i("dynamics", "辨识轨迹高度范围 zMax=%.3f zMin=%.3f", zMax, zMin);
}

// The exchange both tests and claims the flag, so of two simultaneous requests only one starts a
// task. True means started; the result comes later as command 0x7609.
bool startZRangeTask()
{
    if (g_rangeTaskRunning.exchange(true)) return false;
    if (!createTask(TaskInfos::Dynamic_Identity, rangeTaskEntry, nullptr)) {
        // No task will lower the flag, so it is done here.
        g_rangeTaskRunning.store(false);
        return false;
    }
    return true;
}

}  // namespace idtraj
