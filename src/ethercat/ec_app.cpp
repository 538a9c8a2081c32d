/*
 * Keeps the process-wide hooks and settings of the EtherCAT layer and routes log text, slave-layer
 * queries and SDO transfers through them. Setting a master also installs the bus port defined
 * here, so counts and states the slave code asks for come from that master. Log files and line
 * counters sit behind one mutex, while the log callback runs outside it. An SDO call turns a list
 * position into a slave id, transfers through the installed master and reports a failure to the
 * callback; the text and abort-code helpers interpret the number it returns.
 */
#include "ethercat/ec_app.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "ethercat/ec_app_port.h"
#include "ethercat/ec_slave_list.h"
#include "platform/ecat/ecat_master.h"

std::atomic<int> ecatStartupProgress{0};

namespace {

constexpr size_t kLogFolderSize = 64;
// Leaves two of the 64 bytes for an added slash and the terminator: a 62-character folder without
// a slash gets '/' at index 62 and the zero at 63.
constexpr size_t kMaxLogFolderChars = 62;
constexpr uint32_t kSdoTimeoutMs = 5000;

std::atomic<EcIdCompareCallback> s_idCompare{nullptr};
std::atomic<EcCyclicCallback> s_cyclic{nullptr};
std::atomic<EcProgressCallback> s_progress{nullptr};
std::atomic<EcLogCallback> s_log{nullptr};
std::atomic<uint8_t> s_logFiles{1};
char s_logFolder[kLogFolderSize] = {0};
std::atomic<ecat::Master*> s_master{nullptr};
std::atomic<uint32_t> s_cycleUs{1000};

// The mutex guards all fields. open is kept apart from the file pointers because a log can be open
// with both null, when files are disabled or fopen failed; lines are then counted but not written.
struct LogContext {
    std::mutex mutex;
    bool open = false;
    std::string prefix;
    std::FILE* messages = nullptr;
    std::FILE* errors = nullptr;
    uint64_t messageCount = 0;
    uint64_t errorCount = 0;
};

LogContext& logContext()
{
    static LogContext c;
    return c;
}

std::FILE* openLogFile(const std::string& name)
{
    return std::fopen((std::string(s_logFolder) + name + ".log").c_str(), "a");
}

// Adds a newline only when the text lacks one, so callers may pass either form. The flush after
// each line keeps it from being lost in the stdio buffer if the process dies later.
void writeLine(std::FILE* f, const char* text)
{
    if (!f) return;
    std::fputs(text, f);
    const size_t n = std::strlen(text);
    if (n == 0 || text[n - 1] != '\n') std::fputc('\n', f);
    std::fflush(f);
}

// The slave code reaches the bus through this port once a master is installed.
class AppBusPort : public EcBusPort {
public:
    int busSlaveCount() override
    {
        // Loaded once into a local, so the null test and the call use the same pointer even if
        // ecatSetMaster runs in between.
        ecat::Master* m = s_master.load();
        return m ? static_cast<int>(m->numConnectedSlaves()) : 0;
    }
    int cfgSlaveCount() override
    {
        ecat::Master* m = s_master.load();
        return m ? static_cast<int>(m->numConfiguredSlaves()) : 0;
    }
    uint16_t slaveState(uint32_t index) override
    {
        ecat::Master* m = s_master.load();
        uint16_t current = 0, requested = 0;
        if (!m || m->slaveState(index, current, requested) != ecat::RES_OK) return 0;
        return current;
    }
    void printText(const char* text) override
    {
        if (ecatStartupProgress.load() == EC_PROGRESS_OP && ecatLogContextOpen()) ecatLogMessage(text);
    }
};

AppBusPort s_appBusPort;

// slave is a position in CfgSlaveList. The sign is tested before the cast, since -1 as size_t
// would be a huge index. Callers must look at known, because the 0 returned for a missing entry is
// no error mark.
uint32_t kitSlaveId(int slave, bool& known)
{
    const std::vector<ecat::CfgSlaveInfo>& list = CfgSlaveList;
    known = slave >= 0 && static_cast<size_t>(slave) < list.size();
    return known ? list[static_cast<size_t>(slave)].slaveId : 0;
}

}  // namespace

void ecatSetIdCompareCallback(EcIdCompareCallback callback) { s_idCompare = callback; }
void ecatSetCyclicCallback(EcCyclicCallback callback) { s_cyclic = callback; }
void ecatSetProgressCallback(EcProgressCallback callback) { s_progress = callback; }
void ecatSetLogCallback(EcLogCallback callback) { s_log = callback; }
void ecatSetLogFileEnable(uint8_t enable) { s_logFiles = enable; }

void ecatSetLogFolder(const char* folder)
{
    if (!folder) return;
    const size_t n = std::strlen(folder);
    if (n == 0 || n > kMaxLogFolderChars) return;
    std::memcpy(s_logFolder, folder, n);
    s_logFolder[n] = '\0';
    if (folder[n - 1] != '/') {
        s_logFolder[n] = '/';
        s_logFolder[n + 1] = '\0';
    }
}

EcIdCompareCallback ecatIdCompareCallback() { return s_idCompare.load(); }
EcCyclicCallback ecatCyclicCallback() { return s_cyclic.load(); }
EcProgressCallback ecatProgressCallback() { return s_progress.load(); }
EcLogCallback ecatLogCallback() { return s_log.load(); }
uint8_t ecatLogFileEnabled() { return s_logFiles.load(); }
const char* ecatLogFolder() { return s_logFolder; }

// The master is stored, not owned: it has to stay alive until it is replaced and calls already
// using it have ended. On uninstall the pointer is cleared before the port, so a query arriving in
// that gap finds null and answers 0.
void ecatSetMaster(ecat::Master* master)
{
    s_master = master;
    installEcBusPort(master ? &s_appBusPort : nullptr);
}

ecat::Master* ecatMaster() { return s_master.load(); }

void ecatSetCycleTimeUs(uint32_t cycleUs) { s_cycleUs = cycleUs; }
uint32_t ecatCycleTimeUs() { return s_cycleUs.load(); }

// Opening an open log changes neither prefix nor counters. The file switch is applied only here,
// so a later change waits for the next open. Prefix "r1" gives r1.log and r1_err.log; null or
// empty gives ecmaster.log and error.log. The counters restart here and not at the close, so they
// can still be read afterwards.
void ecatOpenLogContext(const char* prefix)
{
    LogContext& c = logContext();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.open) return;
    c.open = true;
    c.prefix = prefix ? prefix : "";
    c.messageCount = c.errorCount = 0;
    if (s_logFiles.load()) {
        c.messages = openLogFile(c.prefix.empty() ? "ecmaster" : c.prefix);
        c.errors = openLogFile(c.prefix.empty() ? "error" : c.prefix + "_err");
    }
}

void ecatCloseLogContext()
{
    LogContext& c = logContext();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.messages) std::fclose(c.messages);
    if (c.errors) std::fclose(c.errors);
    c.messages = c.errors = nullptr;
    c.open = false;
}

bool ecatLogContextOpen()
{
    LogContext& c = logContext();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.open;
}

void ecatLogMessage(const char* text)
{
    LogContext& c = logContext();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.open || !text) return;
    ++c.messageCount;
    writeLine(c.messages, text);
}

void ecatLogError(const char* text)
{
    {
        LogContext& c = logContext();
        std::lock_guard<std::mutex> lock(c.mutex);
        // Leaves the whole function, not just the block: with the log closed or a null text the
        // callback gets nothing either. The block ends before the callback so that the mutex is
        // free by then; a callback that logs through these functions would otherwise block on it.
        if (!c.open || !text) return;
        ++c.errorCount;
        writeLine(c.errors, text);
    }
    // Literal text: no second formatting.
    if (EcLogCallback log = s_log.load()) log(3, "EcMaster", kEcApiFile, "ecatLogError", 0, "%s", text);
}

uint64_t ecatLogMessageCount()
{
    LogContext& c = logContext();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.messageCount;
}

uint64_t ecatLogErrorCount()
{
    LogContext& c = logContext();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.errorCount;
}

void ecatLogMessageF(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ecatLogMessage(text);
}

void ecatLogErrorF(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ecatLogError(text);
}

int ecatErrorPrintf(const char* format, ...)
{
    // The open check releases the mutex before the log calls below take it again, as one thread
    // must not lock a std::mutex twice. The line counts in both logs and reaches the callback
    // through ecatLogError.
    if (!format || ecatStartupProgress.load() != EC_PROGRESS_OP || !ecatLogContextOpen()) return 0;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ecatLogMessage(text);
    ecatLogError(text);
    return static_cast<int>(std::strlen(text));
}

// Does not look at the log context: a line reaches the callback even while the log is closed, and
// it enters neither the files nor the counters.
void ecatLogLine(const char* file, const char* func, long line, const char* format, ...)
{
    EcLogCallback log = s_log.load();
    if (!log || !format) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log(3, "EcMaster", file, func, line, "%s", text);
}

int ecatSetSDO(int slave, uint16_t index, uint8_t subIndex, uint8_t* data, uint32_t length)
{
    ecat::Master* m = s_master.load();
    bool known = false;
    const uint32_t id = kitSlaveId(slave, known);
    // A slave outside the list gets no transfer: indexing past the list would be undefined.
    const uint32_t r = !m       ? ecat::ERR_INVALID_STATE
                       : !known ? ecat::ERR_INVALID_PARAM
                                : m->sdoDownload(id, index, subIndex, data, length, kSdoTimeoutMs);
    if (r != ecat::RES_OK)
        ecatLogLine(kEcApiFile, "ecatSetSDO", 130, "Motor: error in %x<object>%s,%d", index, ecat::errorText(r),
                    static_cast<int>(r));
    // The caller must know that nothing was written.
    return static_cast<int>(r);
}

const char* ecatSdoErrorText(int result) { return ecat::errorText(static_cast<uint32_t>(result)); }

namespace {

// The master's abort results and the CoE abort codes the slave sent for them.
struct SdoAbort {
    uint32_t result;
    uint32_t code;
    const char* meaning;
};
constexpr SdoAbort kSdoAborts[] = {
    {ecat::ERR_SDO_OBJECT_MISSING, 0x06020000u, "object does not exist in the object dictionary"},
    {ecat::ERR_SDO_SIZE_MISMATCH, 0x06070010u, "length of service parameter does not match"},
    {ecat::ERR_SDO_READ_ONLY, 0x06010002u, "attempt to write a read only object"},
};

// Results travel as int, where 0x9811xxxx is negative; the cast back to uint32_t restores the
// value for the comparison. Null means the table has no entry, as for a missing master.
const SdoAbort* sdoAbortOf(int result)
{
    for (const SdoAbort& a : kSdoAborts)
        if (a.result == static_cast<uint32_t>(result)) return &a;
    return nullptr;
}

}  // namespace

uint32_t ecatSdoAbortCode(int result)
{
    const SdoAbort* a = sdoAbortOf(result);
    return a ? a->code : 0;
}

// Meant for failures only: a result of 0 is not filtered out and would be printed through the
// second branch as the master's text with 0x00000000.
std::string ecatSdoFailureText(int result)
{
    char text[160];
    if (const SdoAbort* a = sdoAbortOf(result))
        std::snprintf(text, sizeof text, "SDO abort 0x%08X: %s", static_cast<unsigned>(a->code), a->meaning);
    else
        std::snprintf(text, sizeof text, "%s (0x%08X)", ecatSdoErrorText(result), static_cast<unsigned>(result));
    return text;
}

int ecatGetSDO(int slave, uint16_t index, uint8_t subIndex, uint8_t* buffer, uint32_t length, uint32_t scratch)
{
    ecat::Master* m = s_master.load();
    bool known = false;
    const uint32_t id = kitSlaveId(slave, known);
    // scratch only seeds this local, so the caller is not told how many bytes arrived.
    uint32_t received = scratch;
    const uint32_t r = !m       ? ecat::ERR_INVALID_STATE
                       : !known ? ecat::ERR_INVALID_PARAM
                                : m->sdoUpload(id, index, subIndex, buffer, length, received, kSdoTimeoutMs);
    if (r != ecat::RES_OK) ecatLogLine(kEcApiFile, "ecatGetSDO", 147, "Motor: error in %x<object>", index);
    // The caller must know that the buffer holds nothing read.
    return static_cast<int>(r);
}
