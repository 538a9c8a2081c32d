/*
 * Keeps the crafts' pendant codes in a fixed table that fills from the front. add turns down bad
 * codes and those that find already knows, writes the next entry and then publishes it through the
 * count. find searches up to that count and skips entries with a null handler, which is how drop
 * withdraws a code without moving the others. add must run on one thread at a time, as it reads
 * and raises the count in separate steps.
 */
#include "robot/craft_commands.h"

#include "foundation/log/elog.h"

CraftCommands& CraftCommands::get()
{
    // Never destroyed: tasks that use it run on through static destruction at exit.
    static auto* const instance = new CraftCommands;
    return *instance;
}

bool CraftCommands::add(int code, const char* craft, ICraftCommand* handler)
{
    const char* name = craft ? craft : "?";
    if (code < 1 || code > 0xFFFF || handler == nullptr) {
        log_e("craft", "%s: pendant code 0x%x not registered: no code or no handler", name, code);
        return false;
    }
    if (const char* owner = nullptr; find(code, &owner) != nullptr) {
        log_e("craft", "%s: pendant code 0x%x not registered: %s answers it", name, code, owner);
        return false;
    }
    const int n = m_count.load(std::memory_order_relaxed);
    if (n >= MAX_COMMANDS) {
        log_e("craft", "%s: pendant code 0x%x not registered: the table is full", name, code);
        return false;
    }
    Entry& e = m_entries[n];
    e.code = code;
    e.craft = name;
    e.handler.store(handler, std::memory_order_relaxed);
    // Raised last, with release: a reader that sees n + 1 also sees the entry's code and craft.
    m_count.store(n + 1, std::memory_order_release);
    return true;
}

ICraftCommand* CraftCommands::find(int code, const char** craft) const
{
    const int n = count();
    for (int i = 0; i < n; ++i) {
        const Entry& e = m_entries[i];
        if (e.code != code) continue;
        ICraftCommand* h = e.handler.load(std::memory_order_acquire);
        // A dropped entry does not end the search, since the code may have been added again
        // further on.
        if (h == nullptr) continue;
        if (craft) *craft = e.craft;
        return h;
    }
    return nullptr;
}

void CraftCommands::drop(int code)
{
    const int n = count();
    for (int i = 0; i < n; ++i)
        if (m_entries[i].code == code) m_entries[i].handler.store(nullptr, std::memory_order_release);
}

void CraftCommands::clear()
{
    const int n = count();
    m_count.store(0, std::memory_order_release);
    for (int i = 0; i < n; ++i) {
        m_entries[i].handler.store(nullptr, std::memory_order_release);
        m_entries[i].code = 0;
        m_entries[i].craft = "";
    }
}
