// Drag-path recording: a sampler task takes robot 1's actual joint positions at a fixed
// interval; the recording is saved under a name in "dragPos", listed, deleted or discarded.
#include <json/value.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dynamics/drag_path_file.h"
#include "dynamics/dynamics.h"
#include "foundation/config/json_writer.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "kinematics/joint_vector.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_table.h"

namespace {

constexpr int PATH_ROBOT = 1;
constexpr int MSG_PATH_FILE_FAILED = 0x4111;
constexpr int MSG_PATH_MISSING = 0x4336;
constexpr int MSG_PATH_SAVED = 0x4337;
constexpr int MSG_PATH_DELETED = 0x4338;
constexpr int MSG_RECORD_NEEDS_SERVO = 0x433b;
constexpr int MSG_PATH_EXISTS = 0x433d;
constexpr int PATH_SERVO_RUNNING = 3;
// A path file longer than this many times "MaxSamplingNum" lines is no recording of ours.
constexpr double MAX_LINES_PER_SAMPLING_NUM = 100.0;

// An empty name is still formatted when the text holds "%s", so the pendant does not see the raw
// placeholder. With log false the message goes to the pendant but not into the message log.
void sendPathMessage(int code, const std::string& name, bool log = true)
{
    MessageRecord record;
    record.setMsg(code, 0);
    if (!name.empty() || record.text.find("%s") != std::string::npos)
        formatMessage(record.text, record.text, name.c_str());
    sendMsgToTeachBox(record, false);
    if (log) ilog_msg("dynamics", record);
}

void sendPathReply(int code, const Json::Value& body)
{
    const std::string text = writeFastJson(body);
    pushSendCmd(code, static_cast<uint16_t>(text.size()), text.c_str(), false);
}

void sendRecordFlag(bool record)
{
    Json::Value v;
    v["record"] = record;
    sendPathReply(0x750b, v);
}

// Both values stay 0 when the file or an entry is missing or not a number. Callers must handle
// that: sampleDragPath refuses to record and loadDragTraj counts it as 1.
void samplingSettings(double& interval, double& count)
{
    Json::Value file;
    interval = 0.0;
    count = 0.0;
    if (readRobotModelFile(PATH_ROBOT - 1, 0, file) < 0 || !file.isObject()) return;
    const Json::Value& dyn = file["Dynamic"];
    if (!dyn.isObject()) return;
    if (dyn["SamplingInterval"].isNumeric()) interval = dyn["SamplingInterval"].asDouble();
    if (dyn["MaxSamplingNum"].isNumeric()) count = dyn["MaxSamplingNum"].asDouble();
}

}  // namespace

// True means that the task was created, not that samples are being taken: sampleDragPath makes its
// own checks and may still refuse.
bool Dynamics::startSaveTorqTask()
{
    // The exchange tests and sets the flag in one step, so of two starts at the same moment one
    // gets through.
    if (m_savingTorq.exchange(true)) {
        log_i("dynamics", "拖拽轨迹正在记录，忽略重复的开始");
        return false;
    }
    // A stop sent while nothing recorded must not end this recording at once.
    m_stopSaveTorq.store(false);
    if (createTask(TaskInfos::Dynamic_SaveTorq, saveTorqEntry, this)) return true;
    // Without this reset a failed task creation would leave the flag set, and later starts and
    // saves would be refused.
    m_savingTorq.store(false);
    return false;
}

void* Dynamics::saveTorqEntry(void* self)
{
    static_cast<Dynamics*>(self)->sampleDragPath();
    return nullptr;
}

// Runs in the sampler task until the count is reached or a stop is seen; both endings take the
// same path through the final reports. The samples go flat into m_dragSamples, six values a row,
// and every access here holds m_dragSampleLock because other tasks may copy them meanwhile.
void Dynamics::sampleDragPath()
{
    double interval = 0.0;
    double count = 0.0;
    samplingSettings(interval, count);
    m_savingTorq.store(true);
    {
        const std::lock_guard<std::mutex> lock(m_dragSampleLock);
        // The previous recording is gone from here on, even when one of the checks below refuses
        // the new one.
        m_dragSamples.clear();
    }
    const std::shared_ptr<Robot> robot = robotOfNumber(PATH_ROBOT);
    if (!robot || robot->getServoState() != PATH_SERVO_RUNNING) {
        sendPathMessage(MSG_RECORD_NEEDS_SERVO, "");
        m_savingTorq.store(false);
        return;
    }
    // The comparisons are written negated so that NaN fails them too. An infinite interval fails
    // the upper bound and an infinite count fails isfinite.
    if (!(interval > 0.0) || interval > dragpath::MAX_SAMPLING_INTERVAL_S || !(count >= 1.0) || !std::isfinite(count)) {
        log_e("dynamics", "拖拽轨迹采样参数无效(SamplingInterval=%f, MaxSamplingNum=%f)，不记录", interval, count);
        m_stopSaveTorq.store(false);
        m_savingTorq.store(false);
        return;
    }
    // A file edited by hand may ask for more than the controller holds.
    const int n = count > dragpath::MAX_SAMPLES ? dragpath::MAX_SAMPLES : static_cast<int>(count);
    {
        const std::lock_guard<std::mutex> lock(m_dragSampleLock);
        // Reserving the full size now means that push_back need not reallocate while the lock is
        // held. 1000 samples reserve 6000 values.
        m_dragSamples.reserve(static_cast<size_t>(n) * 6);
    }
    JointVector joints;
    const int64_t start = getTimeMs();
    for (int i = 0; i < n && !m_stopSaveTorq.load(); ++i) {
        robot->getActualJointPos(joints);
        {
            const std::lock_guard<std::mutex> lock(m_dragSampleLock);
            // A robot with fewer than six joints is padded with 0, because the file format and the
            // replay find a row by multiplying its index by six.
            for (int k = 0; k < 6; ++k) m_dragSamples.push_back(k < joints.size() ? joints[k] : 0.0);
        }
        // Paced on the clock, so a late wake-up does not stretch the recording.
        const int64_t next = start + static_cast<int64_t>(std::floor((i + 1) * interval * 1000.0));
        const int64_t wait = next - getTimeMs();
        if (wait > 0) sleepMs(static_cast<unsigned>(wait));
    }
    m_stopSaveTorq.store(false);
    // Cleared before the replies go out, because saveDragTraj refuses while this flag is set and
    // the pendant may ask for a save as soon as it hears of the end.
    m_savingTorq.store(false);
    Json::Value report;
    report["SamplingInterval"] = interval;
    // This is the capped number asked for, not the number taken; after a stop fewer samples exist.
    report["MaxSamplingNum"] = n;
    report["Start"] = false;
    sendPathReply(0x7509, report);
    m_recordingDrag.store(true);
    sendRecordFlag(true);
}

// Returns a copy made under the lock, so the caller can format or replay it while the member
// changes.
std::vector<double> Dynamics::dragSamples() const
{
    const std::lock_guard<std::mutex> lock(m_dragSampleLock);
    return m_dragSamples;
}

// Drops the unsaved samples and tells the pendant. The lock is released before the message is
// sent, so sending does not hold up the sampler.
void Dynamics::clearRecording()
{
    {
        const std::lock_guard<std::mutex> lock(m_dragSampleLock);
        m_dragSamples.clear();
    }
    m_recordingDrag.store(false);
    sendRecordFlag(false);
}

void Dynamics::saveDragTraj(const std::string& name)
{
    if (m_savingTorq.load()) {
        log_i("dynamics", "拖拽轨迹正在记录，无法保存");
        return;
    }
    // An empty name is the request to discard the recording, so it must be handled before the name
    // check, which would report it as a failure.
    if (name.empty()) {
        clearRecording();
        return;
    }
    const std::vector<double> samples = dragSamples();
    if (samples.empty()) {
        sendPathMessage(MSG_PATH_MISSING, name);
        return;
    }
    if (!dragpath::isSafeName(name)) {
        log_e("dynamics", "拖拽轨迹名称无效，无法保存");
        sendPathMessage(MSG_PATH_FILE_FAILED, "");
        return;
    }
    // The recording is cleared after OK alone. When the name is taken it stays in memory and can
    // be saved under another one.
    switch (dragpath::create(name, dragpath::format(samples))) {
    case dragpath::Result::EXISTS: sendPathMessage(MSG_PATH_EXISTS, name); return;
    case dragpath::Result::OK: break;
    default:
        // The recording stays for another try.
        log_e("dynamics", "拖拽轨迹%s无法写入", name.c_str());
        sendPathMessage(MSG_PATH_FILE_FAILED, "");
        return;
    }
    clearRecording();
    sendPathMessage(MSG_PATH_SAVED, "", false);
    // Must start at 0, because listDragTraj adds to it.
    int count = 0;
    std::vector<std::string> names;
    listDragTraj(&count, names);
    // Made an object explicitly so that an empty list is sent as an object without "TrajName" and
    // not as null.
    Json::Value reply(Json::objectValue);
    for (const std::string& n : names) reply["TrajName"].append(n);
    sendPathReply(0x7502, reply);
}

// Appends to names and adds to count, which may be null. When the folder cannot be opened, count
// is set to 0 and names stays as it was.
void Dynamics::listDragTraj(int* count, std::vector<std::string>& names) const
{
    std::vector<std::string> found;
    if (!dragpath::list(found)) {
        if (count) *count = 0;
        return;
    }
    if (count) *count += static_cast<int>(found.size());
    names.insert(names.end(), found.begin(), found.end());
}

// A success is shown on the pendant but not logged; a failed removal of an existing file goes to
// the log alone.
void Dynamics::deleteDragTraj(const std::string& name)
{
    switch (dragpath::remove(name)) {
    case dragpath::Result::OK: sendPathMessage(MSG_PATH_DELETED, name, false); break;
    case dragpath::Result::MISSING: sendPathMessage(MSG_PATH_MISSING, name); break;
    default: log_e("dynamics", "拖拽轨迹%s无法删除", name.c_str()); break;
    }
}

bool Dynamics::loadDragTraj(const std::string& name, std::vector<double>& values) const
{
    double interval = 0.0;
    double count = 0.0;
    samplingSettings(interval, count);
    // A missing or tiny setting counts as 1, which allows 100 lines. A setting of 500 allows 50000
    // lines, that is 300000 values and 4804096 bytes of text; from 1000 upward the limit is
    // MAX_SAMPLES lines.
    const double lines = MAX_LINES_PER_SAMPLING_NUM * (count > 1.0 ? count : 1.0);
    const size_t maxValues =
        lines > dragpath::MAX_SAMPLES ? static_cast<size_t>(dragpath::MAX_SAMPLES) * 6 : static_cast<size_t>(lines) * 6;
    std::string text;
    // A value is at most about 16 bytes with its tab.
    const dragpath::Result r = dragpath::read(name, maxValues * 16 + 4096, text);
    if (r != dragpath::Result::OK) {
        if (r != dragpath::Result::MISSING) log_e("dynamics", "拖拽轨迹%s无法读取", name.c_str());
        sendPathMessage(MSG_PATH_MISSING, name);
        return false;
    }
    // Fewer than six values is not even one sample. The pendant gets the same message as for a
    // missing file, while the log tells the two apart. Values are cleared because parse may leave
    // some behind.
    if (!dragpath::parse(text, maxValues, values) || values.size() < 6) {
        log_e("dynamics", "拖拽轨迹%s内容无效", name.c_str());
        sendPathMessage(MSG_PATH_MISSING, name);
        values.clear();
        return false;
    }
    return true;
}
