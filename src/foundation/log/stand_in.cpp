/*
 * Keeps a fixed hash set of name addresses without a lock: the thread that puts a name in writes
 * its warning, and later calls find the name and return.
 */
#include "foundation/log/stand_in.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/log/elog.h"

namespace {

// Open addressing over the names' addresses; far more slots than there are stand-ins.
constexpr size_t SLOTS = 512;
std::atomic<const char*> g_logged[SLOTS];

}  // namespace

void logStandInOnce(const char* name, const char* missing)
{
    const size_t start = (reinterpret_cast<uintptr_t>(name) >> 3) % SLOTS;
    for (size_t i = 0; i < SLOTS; ++i) {
        std::atomic<const char*>& slot = g_logged[(start + i) % SLOTS];
        const char* seen = slot.load(std::memory_order_acquire);
        // A failed exchange loads the other thread's pointer into seen, so the check below still
        // catches the same name.
        if (seen == nullptr && slot.compare_exchange_strong(seen, name, std::memory_order_acq_rel)) {
            log_w("standIn", "%s: %s", name, missing);
            return;
        }
        if (seen == name) return;
    }
}
