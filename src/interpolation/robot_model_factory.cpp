#include <cmath>
#include <cstdio>

#include "interpolation/robot_model_proxy.h"
#include "kinematics/inverse_kin_solver.h"
#include "kinematics/robot_model.h"

namespace {

// The sign rule of the limit pairs; a value that is not a number fails its test.
bool limitSignsOk(const AxisParam& p)
{
    return p.PosSWLimit >= 0.0 && p.NegSWLimit <= 0.0 && p.RatedVel >= 0.0 && p.DeRatedVel <= 0.0 && p.MaxAcc >= 0.0 &&
           p.MaxDecel <= 0.0;
}

// The result of the addition is not examined: a duplicate id is simply not added.
void addAxes(RobotModel& model, const std::vector<AxisParam>& axes, std::size_t from, std::size_t count)
{
    for (std::size_t j = from; j < from + count; ++j) {
        auto axis = std::make_shared<Axis>(axes[j]);
        std::fputs(limitSignsOk(axes[j]) ? "paramLmt is ok\n" : "\n\nparamLmt may be ERROR\n\n", stdout);
        model.addAxis(axis, axes[j].axisNum);
    }
}

}  // namespace

int createRobotModelProxy(const RobotModelParam& param, RobotModelProxy** out)
{
    if (param.robotAxisCount == 0) return 1;
    if (param.robotAxisCount + param.syncAxisCount != param.totalAxisCount) return 2;
    // A record with fewer axis entries than it counts cannot be built (and must not be read
    // past its end); negative counts likewise.
    if (param.robotAxisCount < 0 || param.syncAxisCount < 0 ||
        param.axes.size() < static_cast<std::size_t>(param.totalAxisCount))
        return 2;

    auto model = std::make_shared<RobotModel>(param.name, param.eulerAngle, param.robotType, param.maxVel, param.maxAcc,
                                              param.maxDec, param.maxJerk);
    model->setUpsideDown(param.upsideDown);
    model->setCoupleCoe(param.coupleCoe.data());
    addAxes(*model, param.axes, 0, static_cast<std::size_t>(param.robotAxisCount));
    // A closed form answers for the link layout it was derived for; on any other table it would
    // move the arm to a pose it was not asked for.
    const InverseKinSolver* solver = inverseKinSolverFor(model->row());
    const int refusedRow = solver ? solver->uncoveredLinkRow(*model) : 0;
    if (refusedRow != 0) {
        std::printf("%s: link row %d is not covered by the inverse kinematics of %s, Cartesian targets are refused\n",
                    param.name.c_str(), refusedRow, model->row().name);
        solver = nullptr;
    }
    model->setInverseKinSolver(solver);
    model->setRefusedLinkRow(refusedRow);

    std::shared_ptr<RobotModel> slave;
    bool hasSlave = false;
    if (param.syncAxisCount > 0) {
        slave = std::make_shared<RobotModel>(param.name, param.eulerAngle, SYNC_AXES_MODEL_TYPE, param.maxVel,
                                             param.maxAcc, param.maxDec, param.maxJerk);
        addAxes(*slave, param.axes, static_cast<std::size_t>(param.robotAxisCount),
                static_cast<std::size_t>(param.syncAxisCount));
        const int32_t types[3] = {param.syncType[0], param.syncType[1], param.syncType[2]};
        slave->setSyncGroups(param.syncGroupNum, types);
        hasSlave = true;
    }
    *out = new RobotModelProxy(model, slave, hasSlave);
    return refusedRow != 0 ? 3 : 0;
}

int createRobotModelProxy(const RobotModelParam& param, std::shared_ptr<RobotModelProxy>& out)
{
    RobotModelProxy* made = nullptr;
    const int result = createRobotModelProxy(param, &made);
    if (made) out.reset(made);
    return result;
}
