#include "platform/rtc.h"

#include <atomic>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define ROBOT_HAVE_PORT_IO 1
#endif

namespace sys {

namespace {
// The index and data ports are one pair: a read from another thread between our index
// write and our data read would return the wrong register.
std::mutex g_portMutex;
// The I/O privilege belongs to the thread that asked for it; a port access without it
// would kill the process.
thread_local bool t_portAccess = false;
}  // namespace

bool PortRtc::access()
{
#ifdef ROBOT_HAVE_PORT_IO
    t_portAccess = ::iopl(3) == 0;
    return t_portAccess;
#else
    return false;
#endif
}

uint8_t PortRtc::readRegister(uint8_t index)
{
#ifdef ROBOT_HAVE_PORT_IO
    if (!t_portAccess) return 0;
    std::lock_guard<std::mutex> lock(g_portMutex);
    ::outb(index & 0x7F, 0x70);  // bit 7 would mask the NMI: keep it clear
    return ::inb(0x71);
#else
    (void)index;
    return 0;
#endif
}

uint8_t TableRtc::readRegister(uint8_t index)
{
    reads.push_back(index);
    return registers[index & 0x7F];
}

namespace {
std::atomic<Rtc*> g_installedRtc{nullptr};
}

Rtc& rtc()
{
    // Never destroyed: detached tasks may still use it while the process exits.
    static PortRtc* portRtcPtr = new PortRtc;
    PortRtc& portRtc = *portRtcPtr;
    Rtc* installed = g_installedRtc.load();
    return installed ? *installed : portRtc;
}

void setRtc(Rtc* instance) { g_installedRtc.store(instance); }

}  // namespace sys
