#include "sync/cooperative_moves.h"

#include <cmath>

#include "interpolation/interp_status.h"
#include "interpolation/robot_model_proxy.h"
#include "motion/motion_calc_frame.h"
#include "robot/robot.h"
#include "sync/sync_moves.h"

namespace {

bool allFinite(const JointVector& v)
{
    for (int i = 0; i < v.size(); ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// What makes a cooperative target unplannable before any start is read: 0 when it fits.
uint32_t cooperativeTargetFault(const Robot& robot, const JointVector& target, const JointVector& secondTarget,
                                int coordType)
{
    const RobotModelProxy* lib = robot.modelProxy();
    // Without the partner's axes there is no second arm to move.
    if (!lib || !lib->hasSlaveModel() || robot.externalAxisNum() <= 0) return INTERP_PROFILE_OR_SIZE;
    if (coordType < 0 || coordType > 3) return INTERP_PROFILE_OR_SIZE;
    if (secondTarget.size() != robot.externalAxisNum() || !allFinite(secondTarget) || !allFinite(target))
        return coordType == 0 ? INTERP_PROFILE_OR_SIZE : INTERP_CART_TARGET_SIZE;
    if (coordType == 0) return target.size() == robot.robotAxisNum() ? 0u : INTERP_PROFILE_OR_SIZE;
    // A pose reaches the master's joints only when it has as many values as the master axes.
    if (target.size() != robot.cartesianNum() || robot.cartesianNum() != robot.robotAxisNum())
        return INTERP_CART_TARGET_SIZE;
    return 0;
}

}  // namespace

uint32_t MC_SMove_DirectAbsolute_Cooperative(Robot& robot, const JointVector& target, const JointVector& secondTarget,
                                             const MotionRequest& request, const MotionCalcContext& context)
{
    if (const uint32_t fault = cooperativeTargetFault(robot, target, secondTarget, request.coordType)) {
        CalcFrame f(robot, context.teachMode);
        return calcframe::sizeFailure(f, fault);
    }
    // The partner's axes are the master's external axes: the joint move of both in one time.
    return MC_SMove_DirectAbsolute(robot, target, secondTarget, request, context);
}
