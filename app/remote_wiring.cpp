#include "app/remote_wiring.h"

#include "dispatcher/dispatch_robots.h"
#include "remote/remote_control.h"
#include "remote/three_d_mouse.h"

namespace {

// The pendant's jog service drives the 3D mouse's jogs too.
class ControllerMouseJog : public ThreeDMouseJog {
public:
    void dotMove(int index, int direction) override { dispatchRobots().dotMove(index, direction, 0); }
    void setTeachType(int type) override
    {
        DispatchRobots& robots = dispatchRobots();
        robots.setTeachType(robots.controllerModes().robotNumber, type);
    }
};

}  // namespace

void installRemoteWiring()
{
    installRemoteControl();
    // Never destroyed, like the remote control: the mouse task may still jog while the process exits.
    static ControllerMouseJog* const jog = new ControllerMouseJog;
    installThreeDMouseJog(jog);
}
