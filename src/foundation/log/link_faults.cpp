#include "foundation/log/link_faults.h"

#include <algorithm>

#include "foundation/log/elog.h"
#include "platform/os_clock.h"

LinkFaults::LinkFaults(const char* tag, std::string link) : m_tag(tag), m_link(std::move(link)) {}

bool LinkFaults::fault(int kind, const char* what)
{
    if (kind < 0 || kind >= KINDS) kind = KINDS - 1;
    const int64_t now = os::monotonicMs();
    std::lock_guard<std::mutex> lock(m_lock);
    return faultLocked(m_kinds[kind], what, now, nullptr);
}

bool LinkFaults::fault(int kind, const char* what, long value)
{
    if (kind < 0 || kind >= KINDS) kind = KINDS - 1;
    const int64_t now = os::monotonicMs();
    std::lock_guard<std::mutex> lock(m_lock);
    m_kinds[kind].valued = true;
    return faultLocked(m_kinds[kind], what, now, &value);
}

bool LinkFaults::faultLocked(Kind& k, const char* what, int64_t now, const long* value)
{
    if (!k.open) {
        k.open = true;
        k.what = what ? what : "";
        k.total = 1;
        // Episodes that end and start again at once (good and bad frames in turn) still get
        // one line a second: a new one within a second of the last line is only counted.
        if (!k.lined || now - k.lastLineMs >= SUMMARY_MS) {
            // The count that the episodes before left (too young for a line then) first, with
            // its own last value.
            if (k.unlogged > 0) summaryLocked(k, now, false);
            if (value) k.last = *value;
            k.lined = true;
            k.lastLineMs = now;
            return true;
        }
        if (value) k.last = *value;
        ++k.unlogged;
        return false;
    }
    if (value) k.last = *value;
    ++k.total;
    ++k.unlogged;
    if (now - k.lastLineMs >= SUMMARY_MS) summaryLocked(k, now, false);
    return false;
}

void LinkFaults::tick()
{
    const int64_t now = os::monotonicMs();
    std::lock_guard<std::mutex> lock(m_lock);
    for (Kind& k : m_kinds) {
        if (!k.lined || now - k.lastLineMs < SUMMARY_MS) continue;
        if (k.unlogged > 0)
            summaryLocked(k, now, false);
        else if (k.open)
            closeLocked(k, now);
    }
}

void LinkFaults::recovered()
{
    const int64_t now = os::monotonicMs();
    std::lock_guard<std::mutex> lock(m_lock);
    for (Kind& k : m_kinds) closeLocked(k, now);
}

void LinkFaults::recovered(int kind)
{
    if (kind < 0 || kind >= KINDS) return;
    const int64_t now = os::monotonicMs();
    std::lock_guard<std::mutex> lock(m_lock);
    closeLocked(m_kinds[kind], now);
}

long LinkFaults::episodeCount(int kind) const
{
    if (kind < 0 || kind >= KINDS) return 0;
    std::lock_guard<std::mutex> lock(m_lock);
    return m_kinds[kind].open ? m_kinds[kind].total : 0;
}

long LinkFaults::summaryLines() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_summaryLines;
}

void LinkFaults::closeLocked(Kind& k, int64_t now)
{
    if (!k.open) return;
    if (k.unlogged > 0 && now - k.lastLineMs >= SUMMARY_MS) summaryLocked(k, now, true);
    // A count too young for a line of its own goes into the next episode's first line.
    k.open = false;
    k.total = 0;
}

void LinkFaults::summaryLocked(Kind& k, int64_t now, bool ending)
{
    // Written under the lock: two tasks of one link must not both write the same count.
    if (k.valued)
        log_w(m_tag, "%s: %ld more of \"%s\" in %lld ms, last value %ld", m_link.c_str(), k.unlogged, k.what,
              static_cast<long long>(now - k.lastLineMs), k.last);
    else
        log_w(m_tag, "%s: %ld more of \"%s\" in %lld ms%s", m_link.c_str(), k.unlogged, k.what,
              static_cast<long long>(now - k.lastLineMs), ending ? ", then the link worked again" : "");
    k.unlogged = 0;
    k.lastLineMs = now;
    ++m_summaryLines;
}

ReconnectBackoff::ReconnectBackoff(int firstMs, int maxMs, int heldMs)
    : m_firstMs(std::max(1, firstMs)), m_maxMs(std::max(m_firstMs, maxMs)), m_heldMs(heldMs), m_nextMs(m_firstMs)
{}

int ReconnectBackoff::nextWaitMs()
{
    std::lock_guard<std::mutex> lock(m_lock);
    const int wait = m_nextMs;
    m_nextMs = std::min(m_maxMs, m_nextMs * 2);
    return wait;
}

void ReconnectBackoff::connected()
{
    const int64_t now = os::monotonicMs();
    std::lock_guard<std::mutex> lock(m_lock);
    m_upSinceMs = now;
}

bool ReconnectBackoff::dropped()
{
    const int64_t now = os::monotonicMs();
    std::lock_guard<std::mutex> lock(m_lock);
    const bool held = m_upSinceMs >= 0 && now - m_upSinceMs >= m_heldMs;
    if (held) m_nextMs = m_firstMs;
    m_upSinceMs = -1;
    return held;
}

void ReconnectBackoff::reset()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_nextMs = m_firstMs;
    m_upSinceMs = -1;
}
