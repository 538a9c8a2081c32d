/*
 * Looks up messages and status texts by number and picks the Chinese or English column from one
 * atomic setting. The setting is read at each text lookup, so a language change shows in the next
 * text fetched, while a record already filled keeps its old text.
 */
#include "foundation/messages/message_table.h"

std::atomic<int> currentLanguage{0};

namespace {
bool englishSelected() { return currentLanguage.load(std::memory_order_relaxed) == 1; }
}  // namespace

const MessageTableEntry* findMessageEntry(int code)
{
    const auto& table = messageTable();
    auto it = table.find(code);
    return it == table.end() ? nullptr : &it->second;
}

const std::string& messageEntryText(const MessageTableEntry& entry)
{
    return englishSelected() ? entry.english : entry.chinese;
}

std::string getStatusText(int id)
{
    const auto& table = statusTextTable();
    auto it = table.find(id);
    if (it == table.end()) {
        return std::string();
    }
    return englishSelected() ? it->second.english : it->second.chinese;
}

void setLanguage(const std::string& language)
{
    // Relaxed order is enough because the number publishes no other data.
    currentLanguage.store(language == "english" ? 1 : 0, std::memory_order_relaxed);
}

std::string getLanguage() { return englishSelected() ? "english" : "chinese"; }
