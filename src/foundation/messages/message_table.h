#pragma once
// The controller's operator messages: code -> type and printf-style text in Chinese and
// English, the small status texts that callers insert through "%s", and the one
// process-wide language setting that picks the column.
#include <atomic>
#include <map>
#include <string>

struct MessageTableEntry {
    int type;  // 0 information, 1 warning, 2 error
    int code;  // equal to the entry's key
    std::string chinese;
    std::string english;
};

struct StatusTextEntry {
    std::string chinese;
    std::string english;
};

// 1 selects English, any other value Chinese. Read on many threads without a lock.
extern std::atomic<int> currentLanguage;

// Exact match only; nullptr when the code has no entry.
const MessageTableEntry* findMessageEntry(int code);

// The entry's text in the current language; the one rule every user of the table follows.
const std::string& messageEntryText(const MessageTableEntry& entry);

// The status text of the id in the current language; empty when there is no such id.
std::string getStatusText(int id);

// Exactly "english" selects English; any other text (other capitalisation included) Chinese.
void setLanguage(const std::string& language);
// "english" or "chinese".
std::string getLanguage();

// The whole tables, immutable once built (before main runs).
const std::map<int, MessageTableEntry>& messageTable();
const std::map<int, StatusTextEntry>& statusTextTable();
