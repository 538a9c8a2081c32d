// Cancelling a plan from another thread: the planner reads the stop flag after every stored
// point while a watcher reads the queues as they grow.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "interp_fixtures.h"
#include "interpolation/interp_status.h"

using namespace interptest;

namespace {

// Sets the stop flag once the watched queue holds more than `after` points.
class Canceller {
public:
    Canceller(RobotModelProxy& proxy, PointQueuePtr watched, std::size_t after)
        : m_thread([this, &proxy, watched, after] {
              while (!m_done.load()) {
                  if (watched->size() > after) {
                      proxy.setStopPlanFlag(true);
                      return;
                  }
                  std::this_thread::yield();
              }
          })
    {}
    ~Canceller()
    {
        m_done = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

TEST(PlanCancel, JointMoveStopsSoonAfterTheFlagIsSet)
{
    testing::internal::CaptureStdout();
    auto proxy = makeProxy();
    testing::internal::GetCapturedStdout();
    // Appended planning into queues made here, so the watcher can follow them from the start.
    MotionSegment seg;
    seg.reset(6);
    AxisPointSet points = seg.queues;
    const MotionRequest request =
        interptest::moveRequest(JointVector{170, 0, 0, 0, 0, 0}, 0.001, 1, 1, 1, PROFILE_QUINTIC);
    JointStart start;
    start.joints = JointVector{-170, 0, 0, 0, 0, 0};
    start.appendToBuffers = true;
    uint32_t code;
    std::size_t whenStopped;
    {
        Canceller cancel(*proxy, seg.queues[0], 100);
        // About 190 s of motion at 1 % speed: far longer than the watcher needs to react.
        code = proxy->calcJointInterp(request, start, points);
        whenStopped = seg.queues[0]->size();
    }
    EXPECT_EQ(code, PLAN_STOPPED);
    EXPECT_GT(whenStopped, 100u);
    EXPECT_LT(whenStopped, 150000u);
    EXPECT_TRUE(equalLengths(points));
    proxy->setStopPlanFlag(false);
}

TEST(PlanCancel, LineStopsSoonAfterTheFlagIsSet)
{
    testing::internal::CaptureStdout();
    auto proxy = makeProxy();
    testing::internal::GetCapturedStdout();
    const JointVector mid = degrees({0, 10, -10, 0, 40, 0});
    JointVector pose(6), startJoints(6);
    proxy->calcForwardKin(mid, pose);
    JointVector start = pose, target = pose;
    start[1] -= 400;
    target[1] += 400;
    ASSERT_EQ(proxy->calcInverseKin_RPY(start, mid, startJoints, IkConfig()), RBTINTERF_NO_ERROR);
    MotionSegment seg;
    seg.reset(6);
    AxisPointSet points = seg.queues;
    uint32_t code;
    std::size_t whenStopped;
    {
        Canceller cancel(*proxy, seg.queues[0], 100);
        // 800 mm at 2 mm/s: 400 s of motion.
        code = proxy->calcLineInterp(moveRequest(target, 0.001, 2, 100, 100), PathStart{start, startJoints, 0, 0, true},
                                     points);
        whenStopped = seg.queues[0]->size();
    }
    EXPECT_EQ(code, PLAN_STOPPED);
    EXPECT_GT(whenStopped, 100u);
    EXPECT_LT(whenStopped, 390000u);
    EXPECT_TRUE(equalLengths(points));
    proxy->setStopPlanFlag(false);
}

}  // namespace
