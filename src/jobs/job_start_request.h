#pragma once
// One job start, whatever its source: which robot, which job and how to run it, and whom to
// tell how the start went.
#include <string>

// Status values handed to a start callback.
enum JobStartStatus {
    START_OK = 0,
    START_ALREADY_RUNNING = 1,
    START_PREVIOUS_NOT_ENDED = 2,
    START_ROBOT_NOT_SET_UP = 3,
    START_DRAG_MODE = 4,
    START_JOGGING = 5,
    START_EMERGENCY_STOP = 6,
    START_LIGHT_CURTAIN = 7,
    START_COLLISION = 8,
    START_APPEND_MODE = 9,
    START_NOT_READY = 10,
    START_NOT_SAFE_POS = 11,
    START_WRONG_MODE = 12,
    START_ENDED_BEFORE_RUN = 13,
    START_BUILD_FAILED = 14,
    START_OPEN_FAILED = 15,
    START_EMPTY_JOB = 16,
    START_BAD_LINE = 17,
    START_CUSTOM_CHECK = 18,
    START_CYCLE_REFUSED = 19,
};

// status, robot, the request's call text, its userArg.
using JobStartCallback = void (*)(int status, int robot, const std::string* call, int userArg);

struct JobStartRequest {
    JobStartRequest(int robot, const std::string& jobName, const std::string& suffix)
        : robot(robot), jobName(jobName), suffix(suffix)
    {}

    int robot;
    std::string jobName;
    int line = 1;
    int stepRunSum = 1;
    // Cycles: 0 single steps in teach mode, without end otherwise; negative: preparation only.
    int index = 0;
    std::string suffix;
    bool continueRun = false;
    bool noFileRun = false;
    bool judgeSafePos = true;
    int teach = -1;  // operating mode the start is meant for, -1 any
    std::string call;
    int userArg = 0;
    JobStartCallback callback = nullptr;

    void callBack(int status) const
    {
        if (callback) callback(status, robot, &call, userArg);
    }
};
