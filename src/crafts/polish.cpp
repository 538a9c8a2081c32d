/*
 * Drives edge grinding for one robot: the algorithm turns the taught edge into a queue of poses,
 * and calcMoveLinear books them in turn as straight moves. A start stores the speeds and raises
 * m_edgeActive once calcMoveLinear succeeds; continuing and terminating need that flag and
 * otherwise send a message to the pendant. Track and edge parameters must be set before a start,
 * because the algorithm computes from what it holds.
 */
#include "crafts/polish.h"

#include <new>
#include <vector>

#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/util/object_registry.h"
#include "interpreter/move_steps.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"

namespace PolishSpace {

namespace {

constexpr const char* POLISH_RUN_TAG = "polish";
constexpr int MSG_NO_POLISH_EDGE = 0x638C;
constexpr int WEAVING = 1;
constexpr int POLISH_BASE_COORD = 1;
constexpr int POLISH_RADIANS = 1;
// Moves of a path logged one by one before the summary.
constexpr int kLoggedMoves = 16;

std::vector<std::shared_ptr<Polish>>& polishList()
{
    static auto* const list = new std::vector<std::shared_ptr<Polish>>;
    return *list;
}

}  // namespace

Polish::Polish(int robotIndex, std::unique_ptr<IPolishAlgorithm> algorithm)
    : m_robotIndex(robotIndex), m_params(polishParamOf(robotIndex)), m_algorithm(std::move(algorithm))
{
    if (m_algorithm) return;
    // A failed allocation leaves a null pointer instead of throwing, so the methods that use
    // m_algorithm test it first.
    m_algorithm.reset(new (std::nothrow) EdgeAlgorithm);
    if (!m_algorithm)
        log_i(POLISH_RUN_TAG, "打磨算法new对象失败(robotNum:%d,craftID:%d),请重启控制器", robotIndex + 1, 1);
}

Polish::~Polish() = default;

void Polish::setCraftNum(int craftIndex)
{
    m_craftIndex = craftIndex;
    if (m_params) m_params->setCraftNum(craftIndex + 1);
}

void Polish::resetAlgorithm()
{
    if (m_algorithm) m_algorithm->reset();
}

void Polish::setEdgeParam(int times, double angleDeg)
{
    if (m_algorithm) m_algorithm->setEdgeParam(times, angleDeg);
}

void Polish::setTrackPos(const PolishPose& start, const PolishPose& end)
{
    if (m_algorithm) m_algorithm->setTrackPos(start, end);
}

int Polish::startGrinding(double v, double acc, double dec)
{
    if (!m_algorithm || !m_params) {
        log_i(POLISH_RUN_TAG, "打磨开始轨迹计算失败;robotNum:%d,polishID:%d,pPolishAlg:%d,pParams:%d", m_robotIndex + 1,
              m_craftIndex + 1, m_algorithm ? 1 : 0, m_params ? 1 : 0);
        return -1;
    }
    // Stored as members because calcMoveLinear reads them there and continueGrinding runs later
    // passes at the same values.
    m_speed = v;
    m_acc = acc;
    m_dec = dec;
    // The set of this instruction's craft, whatever the pendant selected since.
    const PolishParamSet set = m_params->getParams(m_craftIndex + 1);
    EdgePath path;
    if (m_algorithm->calcMotionTrack(m_robotIndex, set, path) != 0) return -1;
    if (calcMoveLinear(path) != 0) return -2;
    // Reached only when calcMoveLinear returned 0; a failed start leaves the flag as it was.
    m_edgeActive = 1;
    return 0;
}

void Polish::reportNoEdge() const
{
    const int robot = m_robotIndex + 1;
    const int id = m_craftIndex + 1;
    log_e(POLISH_RUN_TAG, "机器人%i指令错误，未执行POLISH_EDGE(%i)指令", robot, id);
    MessageRecord record;
    record.setMsgParam(MSG_NO_POLISH_EDGE, robot, id);
    formatMessage(record.text, record.text, robot, id);
    sendMsgToTeachBox(record, false);
}

int Polish::continueGrinding()
{
    if (m_edgeActive != 1) {
        reportNoEdge();
        return -1;
    }
    if (!m_algorithm || !m_params) {
        log_i(POLISH_RUN_TAG, "重复打磨轨迹计算失败;robotNum:%d,polishID:%d,pPolishAlg:%d,pParams:%d", m_robotIndex + 1,
              m_craftIndex + 1, m_algorithm ? 1 : 0, m_params ? 1 : 0);
        return -1;
    }
    // Fetched anew for this repetition. EdgeAlgorithm uses just the feed values here, as offsets
    // and wear are already in its stored poses.
    const PolishParamSet set = m_params->getParams(m_craftIndex + 1);
    EdgePath path;
    if (m_algorithm->calcContinueMotionTrack(m_robotIndex, set, path) != 0) return -1;
    return calcMoveLinear(path) != 0 ? -2 : 0;
}

bool Polish::terminateGrinding()
{
    if (m_edgeActive == 1) {
        // With EdgeAlgorithm this also drops the taught ends, pass count and angle, so the next
        // edge needs them set again.
        if (m_algorithm) m_algorithm->reset();
        m_edgeActive = 0;
        return true;
    }
    reportNoEdge();
    return false;
}

int Polish::calcMoveLinear(EdgePath& path)
{
    IRunHost* h = interp::runHost(m_robotIndex + 1);
    if (!h) return -1;
    JobRunState& rs = h->runState();
    InterpRunState& is = h->interpState();
    // In this state success is returned with the path left unconsumed and no move booked.
    if (rs.weldKind.load() == WEAVING) return 0;
    h->limitMoveSpeed(m_speed, m_acc, m_dec, 1);
    const int count = h->robotFacts().cartesianNum;
    const MoveWords words;
    // The path is one instruction: the moves' own line reports would run the shown line ahead.
    rs.suppressDoneReport = true;
    int number = 0;
    while (!path.empty()) {
        // Copied before the pop, which destroys the front element.
        const PolishPose target = path.front();
        path.pop_front();
        rs.moveShape = 1;
        // A pending line jump is reported and taken by the start check.
        if (!interp::takeMoveSlot(*h) || !interp::mayStartMoveCalculation(*h)) {
            // The flag raised before the loop is lowered on each way out, or it would stay up
            // after this path.
            rs.suppressDoneReport = false;
            return -1;
        }
        ++number;
        // The first moves one by one, the rest in the summary.
        if (number <= kLoggedMoves)
            log_i("debug", "targetPos[%d] = %f,%f,%f,%f,%f,%f", number, target[0], target[1], target[2], target[3],
                  target[4], target[5]);
        // Read again for each move, so a changed ratio applies from the next one. m_acc acts as a
        // percentage: speed 200 and m_acc 50 at ratio 0.5 with a maximum of 1000 give speed 100
        // and acceleration 1000 / 100 * 0.5 * 50 = 250.
        const double r = rs.speedRatio.load();
        const SpeedSet cart{m_speed * r, rs.maxCartAcc.load() / 100 * r * m_acc, is.maxCartDec.load() / 100 * r * m_dec,
                            is.maxCartJerk.load() / 100 * r * m_speed};
        const bool booked = interp::runMoveCalculation(*h, [&] {
            return h->startTeachMoveLinearTask(target.data(), count, cart, SpeedSet{20, 50, 50, 360}, POLISH_BASE_COORD,
                                               POLISH_RADIANS, words);
        });
        rs.plLevel = 0;
        // A move the calculation refused ends the path: its later moves would be refused too.
        if (!booked || h->cancelRobotTask() || h->interpError() || rs.quitJob.load()) {
            rs.suppressDoneReport = false;
            return -1;
        }
    }
    if (number > kLoggedMoves) log_i("debug", "targetPos: %d moves", number);
    // The stop and until flags are tested after this call, so one raised while it runs still gives
    // -1.
    h->blockNotMoveInstruction(0);
    rs.suppressDoneReport = false;
    if (h->cancelRobotTask() || rs.untilCut.load() || rs.untilTriggered.load()) return -1;
    return 0;
}

Polish* polishOf(int robotIndex)
{
    // Checked before the cast, which would turn -1 into a huge unsigned index.
    if (robotIndex < 0) return nullptr;
    return getObjectPtr(polishList(), static_cast<unsigned>(robotIndex));
}

}  // namespace PolishSpace
