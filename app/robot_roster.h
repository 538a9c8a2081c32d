#pragma once
// The robots the start-up creates, as the controller's robot switch sees them.
#include "jobs/controller.h"

class StartupRobotRoster : public IRobotRoster {
public:
    bool robotExists(int number) override;
    int servoState(int number) override;
    void selectCurrent(int number) override;
};

// The roster the start-up installs in its controller (one per process).
StartupRobotRoster& startupRobotRoster();
