#pragma once
// Bus health as the drive supervision keeps it: every configured slave is on the bus, and
// every slave is in OP. Both start set; the servo state follows the drives only while both
// are set.
#include <atomic>

extern std::atomic<bool> busSlaveCountOk;
extern std::atomic<bool> busSlavesInOp;
