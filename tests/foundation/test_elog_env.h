#pragma once
// Shared set-up of the logger tests: each test works in its own directory with IPC names of
// its own, and leaves the logger off, the writer ended and the IPC objects removed.
#include "foundation/log/elog.h"
#include "foundation/log/elog_async.h"
#include "foundation/log/elog_file.h"
#include "platform/log_shm.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace elogtest {

// The per-level formats that the start-up installs.
inline const uint32_t kStartupFmt[ELOG_LVL_TOTAL_NUM] = {
    ELOG_FMT_ALL,
    ELOG_FMT_LVL | ELOG_FMT_TAG | ELOG_FMT_TIME,
    ELOG_FMT_LVL | ELOG_FMT_TAG | ELOG_FMT_TIME,
    ELOG_FMT_LVL | ELOG_FMT_TAG | ELOG_FMT_TIME,
    ELOG_FMT_ALL & ~ELOG_FMT_FUNC,
    ELOG_FMT_ALL,
};

// Parallel test processes must never share the notice semaphore or the file lock.
inline void useOwnIpcNames()
{
    static int serial = 0;
    ++serial;
    const int pid = static_cast<int>(::getpid());
    sys::LogShm& shm = sys::logShm();
    shm.segmentKey = 0;
    shm.noticeName = "/robotd-test-" + std::to_string(pid) + "-" + std::to_string(serial);
    shm.fileLockKey = 0x40000000 | ((pid & 0x3FFFFF) << 6) | (serial & 0x3F);
}

inline void resetLogger()
{
    elog_set_output_on(false);
    elog_set_filter(ELOG_LVL_ASSERT, "", "");
    for (uint8_t lvl = 0; lvl < ELOG_LVL_TOTAL_NUM; ++lvl) elog_set_fmt(lvl, 0);
    elog_set_color_on(false);
    elog_set_lock_on(true);
    elog_set_assert_handler(nullptr);
}

// Replaces every UTC time text ("2026-12-14 11:50:07.045") by "<time>".
inline std::string maskTime(const std::string& text)
{
    static const std::string shape = "0000-00-00 00:00:00.000";
    auto isTimeAt = [&](size_t at) {
        if (at + shape.size() > text.size()) return false;
        for (size_t i = 0; i < shape.size(); ++i) {
            const char c = text[at + i];
            if (shape[i] == '0' ? (c < '0' || c > '9') : c != shape[i]) return false;
        }
        return true;
    };
    std::string out;
    for (size_t at = 0; at < text.size();) {
        if (isTimeAt(at)) {
            out += "<time>";
            at += shape.size();
        } else {
            out += text[at++];
        }
    }
    return out;
}

// Matches text against a pattern where '*' stands for any run of characters and '#' for
// one or more digits.
inline bool matchesShape(const char* text, const char* pattern)
{
    if (*pattern == '\0') return *text == '\0';
    if (*pattern == '*') {
        for (const char* t = text;; ++t) {
            if (matchesShape(t, pattern + 1)) return true;
            if (*t == '\0') return false;
        }
    }
    if (*pattern == '#') {
        if (*text < '0' || *text > '9') return false;
        const char* t = text;
        while (*t >= '0' && *t <= '9') {
            ++t;
            if (matchesShape(t, pattern + 1)) return true;
        }
        return false;
    }
    return *text == *pattern && matchesShape(text + 1, pattern + 1);
}

inline bool matchesShape(const std::string& text, const std::string& pattern)
{
    return matchesShape(text.c_str(), pattern.c_str());
}

inline std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

inline std::string logText() { return testsupport::readFile("log/logInfo.0"); }

class ElogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useOwnIpcNames();
        resetLogger();
    }
    void TearDown() override
    {
        elog_deinit();
        resetLogger();
        sys::logShm().removeObjects();
    }

    // Lines go straight to log/logInfo.0 (asynchronous output off), with the start-up
    // formats and filter level: the layouts without a writer process.
    void startDirect()
    {
        elog_file_prepare();
        for (uint8_t lvl = 0; lvl < ELOG_LVL_TOTAL_NUM; ++lvl) elog_set_fmt(lvl, kStartupFmt[lvl]);
        elog_set_filter_lvl(ELOG_LVL_DEBUG);
        elog_set_output_on(true);
    }

    testsupport::TempDir m_dir{true};
};

}  // namespace elogtest
