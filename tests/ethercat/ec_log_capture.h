#pragma once
// Log lines of the code under test, written straight to log/logInfo.0 of a test directory
// (no writer process), with IPC names of this process alone so parallel tests never meet.
#include <unistd.h>

#include <string>

#include "foundation/log/elog.h"
#include "foundation/log/elog_file.h"
#include "platform/log_shm.h"
#include "temp_dir.h"

namespace ectest {

class LogCapture {
public:
    // Works inside dir (which must be a TempDir entered by the caller).
    LogCapture()
    {
        const int pid = static_cast<int>(::getpid());
        sys::LogShm& shm = sys::logShm();
        shm.segmentKey = 0;
        shm.noticeName = "/robotd-ectest-" + std::to_string(pid);
        shm.fileLockKey = 0x50000000 | (pid & 0x3FFFFFF);
        elog_file_prepare();
        for (uint8_t lvl = 0; lvl < ELOG_LVL_TOTAL_NUM; ++lvl) elog_set_fmt(lvl, ELOG_FMT_LVL | ELOG_FMT_TAG);
        elog_set_filter(ELOG_LVL_DEBUG, "", "");
        // The tests log from the cycle, status and start-up tasks at once.
        elog_set_lock_on(true);
        elog_set_output_on(true);
    }
    ~LogCapture()
    {
        elog_deinit();
        elog_set_output_on(false);
        elog_set_lock_on(false);
        sys::logShm().removeObjects();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything logged so far ("I/tag        message\r\n" per line).
    std::string text() const { return testsupport::readFile("log/logInfo.0"); }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
};

}  // namespace ectest
