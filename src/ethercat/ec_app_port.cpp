/*
 * Forwards the slave layer's queries and log text to the installed EcBusPort, held in one atomic
 * pointer that each call loads once, so a swap during a call cannot change the object it uses.
 */
#include "ethercat/ec_app_port.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
std::atomic<EcBusPort*> s_port{nullptr};
}

void installEcBusPort(EcBusPort* port) { s_port.store(port); }

int ecatGetBusSlaveCount()
{
    EcBusPort* p = s_port.load();
    return p ? p->busSlaveCount() : 0;
}

int ecatGetCfgSlaveCount()
{
    EcBusPort* p = s_port.load();
    return p ? p->cfgSlaveCount() : 0;
}

uint16_t ecatGetSlaveStateByIndex(uint32_t index)
{
    EcBusPort* p = s_port.load();
    if (!p) return 0;
    const int count = p->cfgSlaveCount();
    // A count of 0 or less is rejected first, because a negative one would become a huge limit in
    // the cast.
    if (count <= 0 || index >= static_cast<uint32_t>(count)) return 0;
    return p->slaveState(index);
}

int ecatPrintf(const char* format, ...)
{
    EcBusPort* p = s_port.load();
    if (!p || !format) return 0;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    p->printText(text);
    return static_cast<int>(std::strlen(text));
}
