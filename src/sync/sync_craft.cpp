/*
 * Connects the hook interface for synchronised moves to the planner functions by forwarding each
 * virtual call unchanged and returning the planner's status as it is. A single file-local object
 * implements the interface, and registration hands its address to the hook registry. Until that
 * has happened, calls through the hook cannot reach this object.
 */
#include "sync/sync_craft.h"

#include "robot/process_hooks.h"
#include "sync/cooperative_moves.h"
#include "sync/cylinder_intersect_move.h"
#include "sync/cylinder_weld_move.h"
#include "sync/sync_moves.h"

namespace synccraft {
namespace {

// Holds no data: the robot, the request and the context arrive with each call, so one instance can
// serve several robots. Checks on the arguments are left to the planners.
class SyncMoves : public ISyncMoves {
public:
    uint32_t directSync(Robot& robot, const JointVector& target, const JointVector& ext, const MotionRequest& request,
                        const MotionCalcContext& context) override
    {
        return MC_SMove_DirectAbsolute(robot, target, ext, request, context);
    }
    // The sync value is passed on unchecked; the planner refuses anything but 0 and 1.
    uint32_t linearSync(Robot& robot, const JointVector& target, const JointVector& ext, const MotionRequest& request,
                        int sync, const MotionCalcContext& context) override
    {
        return MC_SMoveLinear_Positioner(robot, target, ext, request, sync, context);
    }
    // A status other than success does not prove that nothing was queued: when the points form no
    // arc, the planner queues a line and still returns INTERP_NO_ARC.
    uint32_t arcSync(Robot& robot, const JointVector& mid, const JointVector& end, const JointVector& midExt,
                     const JointVector& endExt, const MotionRequest& request, int sync,
                     const MotionCalcContext& context) override
    {
        return MC_SMoveCircular_Positioner(robot, mid, end, midExt, endExt, request, sync, context);
    }
    // Success is also returned when the robot is not at the cutting start; the planner then stops
    // the job itself and queues nothing.
    uint32_t laserCircle(Robot& robot, const JointVector& target, const MotionRequest& request, double radius,
                         double margin, const MotionCalcContext& context) override
    {
        return MC_MoveLaserCircular(robot, target, request, radius, margin, context);
    }
    uint32_t directCooperative(Robot& robot, const JointVector& target, const JointVector& second,
                               const MotionRequest& request, const MotionCalcContext& context) override
    {
        return MC_SMove_DirectAbsolute_Cooperative(robot, target, second, request, context);
    }
    uint32_t linearCooperative(Robot& robot, const JointVector& target, const JointVector& second,
                               const MotionRequest& request, const MotionCalcContext& context) override
    {
        return MC_SMoveLinear_Cooperative(robot, target, second, request, context);
    }
    uint32_t arcCooperative(Robot& robot, const JointVector& point1, const JointVector& point2,
                            const JointVector& second1, const JointVector& second2, const MotionRequest& request,
                            bool fullCircle, int spin, const MotionCalcContext& context) override
    {
        return MC_SMoveArc_Cooperative(robot, point1, point2, second1, second2, request, fullCircle, spin, context);
    }
    uint32_t cylinderWeld(Robot& robot, const JointVector& pointA, const JointVector& pointB,
                          const MotionRequest& request, const MotionCalcContext& context) override
    {
        return MC_MoveCylinderWelding(robot, pointA, pointB, request, context);
    }
    uint32_t intersectWeldStart(Robot& robot, const MotionRequest& request, const MotionCalcContext& context) override
    {
        return MC_CylinderIntersectWeldingStart(robot, request, context);
    }
    uint32_t intersectWeld(Robot& robot, const MotionRequest& request, const MotionCalcContext& context) override
    {
        return MC_CylinderIntersectWelding(robot, request, context);
    }
};

// Has static storage because the registry is given its address, which must stay valid after
// registration returns.
SyncMoves g_moves;

}  // namespace

void registerHooks() { ProcessHooks::get().setSyncMoves(&g_moves); }

}  // namespace synccraft
