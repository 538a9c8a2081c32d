/*
 * Collects production data lines per robot and sends them to an FTP server, driven by a JSON
 * settings file and by pendant requests. For each robot an acquisition task renders the line
 * template into a shared list, and an upload task empties that list into one file per period. Both
 * tasks sleep on their own semaphore; to end or restart them, a flag is set first and the
 * semaphore posted afterwards. They work on copies taken under m_formatLock, so settings can be
 * reloaded while they run. The modifying handlers read the whole file, change one robot's element,
 * bring the running upload into line and write the file back.
 */
#include "remote/remote_data_upload.h"

#include <json/value.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "remote/production_data.h"

namespace {

constexpr int MSG_FILE_MISSING = 0x4001;
constexpr int MSG_FILE_FORMAT = 0x4002;
constexpr int MSG_FILE_VERSION = 0x4003;
constexpr int MSG_FORMAT_WRONG = 0x434F;
constexpr int MSG_UPLOAD_FAILED = 0x4350;
constexpr int MSG_NAME_FORMAT = 0x4351;
constexpr int STATUS_TEXT_UPLOAD = 31;
// The default server of a fresh file: a private address the integrator replaces.
constexpr const char* DEFAULT_SERVER_IP = "192.168.1.100";

// Indexed by the request's "type", 1 to 4; the empty entry 0 only keeps index and type equal.
const char* const kFormatKeys[5] = {"", "infoFileNameFormat", "infoContentFormat", "dataFileNameFormat",
                                    "dataContentFormat"};

// setMsg must come first: formatMessage then takes the record's text as its template and puts the
// finished text back in the same place.
MessageRecord fileMessage(int code)
{
    MessageRecord rec;
    rec.setMsg(code, 0);
    formatMessage(rec.text, rec.text, getStatusText(STATUS_TEXT_UPLOAD).c_str());
    return rec;
}

// Seconds of a timed wait: 0 waits for a post only. Negative and non-finite times wait so
// too, and tiny ones are raised, so that no task spins.
double waitSeconds(double t)
{
    // The finite test has to precede the clamp, which cannot order a NaN. A time of 0.001 becomes
    // 0.01 and 5e7 becomes 1e6. With 0 the acquisition task takes one line and then sleeps until
    // it is ended or restarted.
    if (!std::isfinite(t) || t <= 0) return 0;
    return std::clamp(t, 0.01, 1e6);
}

void writeFile(const Json::Value& root)
{
    // Written the owner's alone: the file holds the server password.
    (void)jsonutil::writeJsonFile(REMOTE_DATA_UPLOAD_FILE, root);
}

// Robot 1 is element 0. Call it only after readConfigureFileRoot returned true, which guarantees
// an array of at least four elements; the returned reference points into root, so changes through
// it are what writeFile stores.
Json::Value& elementOf(Json::Value& root, int robot) { return root["remoteDataUpload"][robot - 1]; }

// The task entry points get the RemoteDataUpload object as their argument and return once its loop
// has ended.
void* acquisitionTask(void* arg)
{
    static_cast<RemoteDataUpload*>(arg)->dataAcquisition();
    return nullptr;
}
void* uploadTask(void* arg)
{
    static_cast<RemoteDataUpload*>(arg)->dataUpload();
    return nullptr;
}

}  // namespace

// Tolerates any content: a root that is no object, a short list or a value of the wrong type gives
// false, empty or 0 instead of an error. Every field is overwritten, so nothing of the former
// settings survives a load, and the member defaults do not return for missing keys.
void RemoteDataUploadConfigure::readConfigureParm(const Json::Value& root)
{
    const Json::Value& list = root.isObject() ? root["remoteDataUpload"] : Json::Value::nullSingleton();
    const Json::Value& e =
        list.isArray() && list.size() >= static_cast<unsigned>(robot) ? list[robot - 1] : Json::Value::nullSingleton();
    auto text = [&e](const char* key) { return e.isObject() && e[key].isString() ? e[key].asString() : std::string(); };
    auto flag = [&e](const char* key) { return e.isObject() && e[key].isBool() && e[key].asBool(); };
    auto number = [&e](const char* key) { return e.isObject() && e[key].isNumeric() ? e[key].asDouble() : 0.0; };
    enable = flag("enable");
    uploadMode = text("uploadMode");
    fileSuffix = text("fileSuffix");
    serverIP = text("serverIP");
    // Range-checked as a double before the cast, since converting an out-of-range double to int is
    // undefined. 70000 gives port 0, and 21.7 gives 21.
    const double port = number("serverPort");
    serverPort = port >= 0 && port <= 65535 ? static_cast<int>(port) : 0;
    username = text("username");
    password = text("password");
    filepath = text("filepath");
    dataCollectTime = number("dataCollectTime");
    dataUploadTime = number("dataUploadTime");
    sendInfoFileFlag = flag("sendInfoFileFlag");
    infoFileNameFormat = text("infoFileNameFormat");
    infoContentFormat = text("infoContentFormat");
    dataFileNameFormat = text("dataFileNameFormat");
    dataContentFormat = text("dataContentFormat");
}

void createConfigureFile(const char* path)
{
    Json::Value root(Json::objectValue);
    root["controllerID"] = controllerId();
    root["version"] = REMOTE_DATA_UPLOAD_VERSION;
    // Always four elements, whatever the number of robots, because readConfigureFileRoot refuses a
    // shorter list.
    for (int i = 0; i < 4; ++i) {
        Json::Value e(Json::objectValue);
        e["enable"] = false;
        e["uploadMode"] = "FTP";
        e["fileSuffix"] = "csv";
        e["serverIP"] = DEFAULT_SERVER_IP;
        e["serverPort"] = 21;
        e["username"] = "";
        e["password"] = "";
        e["filepath"] = "";
        e["dataCollectTime"] = 1;
        e["dataUploadTime"] = 30;
        e["sendInfoFileFlag"] = false;
        e["infoFileNameFormat"] = "$m%$d%-$H%$M%";
        e["infoContentFormat"] = "MAC:$MAC%,IP:$IP%";
        e["dataFileNameFormat"] = "";
        e["dataContentFormat"] = "";
        root["remoteDataUpload"].append(e);
    }
    log_i("ioControl", "创建远程数据上传功能配置文件。");
    (void)jsonutil::writeJsonFile(path, root);
}

// The result of the read itself is not used; the checks on out below decide whether the content is
// usable.
bool readConfigureFileRoot(Json::Value& out)
{
    log_i("ioControl", "检测并读取远程数据上传配置参数文件(读取全部参数)");
    MessageRecord missing = fileMessage(MSG_FILE_MISSING);
    MessageRecord bad = fileMessage(MSG_FILE_FORMAT);
    (void)jsonutil::readOrCreateJsonFile(createConfigureFile, REMOTE_DATA_UPLOAD_FILE, &missing, &bad, out);
    // A file that arrived readable by others (copied in, restored) holds the password too.
    jsonutil::keepSecretPrivate(REMOTE_DATA_UPLOAD_FILE);
    const bool versionOk =
        out.isObject() && out["version"].isString() && out["version"].asString() == REMOTE_DATA_UPLOAD_VERSION;
    // A matching version with a missing or short list also ends in false, but without the version
    // message.
    if (versionOk && out["remoteDataUpload"].isArray() && out["remoteDataUpload"].size() >= 4) return true;
    if (!versionOk) {
        const MessageRecord rec = fileMessage(MSG_FILE_VERSION);
        ilog_msg("ioControl", rec);
        sendMsgToTeachBox(rec, false);
    }
    // Callers that ignore the result then see a null value, which reads as disabled and empty for
    // every robot.
    out = Json::Value();
    return false;
}

// Only literal items (id 0) are searched, so a slash in the typed text is refused while
// placeholders are judged by the parser alone. An unparsable format is refused too.
bool checkFileNameFormat(const std::string& text)
{
    std::vector<FormatItem> items;
    if (!parserDataFormat(text, items)) return false;
    for (const FormatItem& item : items)
        if (item.id == 0 && (item.text.find('/') != std::string::npos || item.text.find("..") != std::string::npos))
            return false;
    return true;
}

// ---------------------------------------------------------------- the upload object

struct RemoteDataUpload::Snapshot {
    // The 0 is a filler: snapshot() assigns the whole settings over it, robot number included.
    RemoteDataUploadConfigure settings{0};
    std::vector<FormatItem> infoName, infoContent, dataName, dataLine;
};

// The list semaphore starts at 1 and works as a lock around m_lines. The other two start at 0, so
// a task waiting on them sleeps until a post or its timeout.
RemoteDataUpload::RemoteDataUpload(int robot) : m_robot(robot), m_settings(robot)
{
    (void)initSem(&m_listSem, 0, 1);
    (void)initSem(&m_acquisitionSem, 0, 0);
    (void)initSem(&m_uploadSem, 0, 0);
}

RemoteDataUpload::~RemoteDataUpload()
{
    sem_destroy(&m_listSem);
    sem_destroy(&m_acquisitionSem);
    sem_destroy(&m_uploadSem);
}

// Settings and item lists are copied under one lock, so a task cannot combine the lists of one
// parse with a half-loaded set of settings.
RemoteDataUpload::Snapshot RemoteDataUpload::snapshot()
{
    std::lock_guard<std::mutex> lock(m_formatLock);
    Snapshot s;
    s.settings = m_settings;
    s.infoName = m_infoName;
    s.infoContent = m_infoContent;
    s.dataName = m_dataName;
    s.dataLine = m_dataLine;
    return s;
}

void RemoteDataUpload::loadSettings(const Json::Value& root)
{
    std::lock_guard<std::mutex> lock(m_formatLock);
    m_settings.readConfigureParm(root);
}

std::string RemoteDataUpload::placeholderValue(const FormatItem& item) { return productionDataValue(m_robot, item); }

// Turns the format texts into the item lists the tasks use. The information formats count only
// when sendInfoFileFlag is set, so a faulty one does not block a robot that sends no such file.
// m_formatLock is not recursive: do not call loadSettings or snapshot from here.
bool RemoteDataUpload::parserAllDataFormat()
{
    std::lock_guard<std::mutex> lock(m_formatLock);
    bool ok = true;
    if (m_settings.sendInfoFileFlag) {
        // Parsed into locals first, so a name and its content format are replaced together or not
        // at all.
        std::vector<FormatItem> a, b;
        if (checkFileNameFormat(m_settings.infoFileNameFormat) && parserDataFormat(m_settings.infoFileNameFormat, a) &&
            parserDataFormat(m_settings.infoContentFormat, b)) {
            m_infoName = a;
            m_infoContent = b;
        } else {
            ok = false;
        }
    }
    if (ok) {
        std::vector<FormatItem> c, d;
        if (checkFileNameFormat(m_settings.dataFileNameFormat) && parserDataFormat(m_settings.dataFileNameFormat, c) &&
            parserDataFormat(m_settings.dataContentFormat, d)) {
            m_dataName = c;
            m_dataLine = d;
            return true;
        }
    }
    log_e("robotJob", "机器人%i远程数据上传:数据格式有误,无法启动上传", m_robot);
    sendMsgToTeachBox(MessageRecord(MSG_FORMAT_WRONG, m_robot), false);
    return false;
}

bool RemoteDataUpload::startIfEnabled()
{
    // A disabled robot counts as success, so false always means that a format was rejected.
    if (!m_settings.enable) return true;
    const bool ok = parserAllDataFormat();
    if (ok) startRunTask();
    return ok;
}

// Expects the item lists to be parsed already; both callers run parserAllDataFormat first. The
// wait for old tasks is bounded at 1000 steps of 10 ms, about ten seconds. Does nothing while an
// upload is running.
void RemoteDataUpload::startRunTask()
{
    if (m_running.load()) return;
    // A task of an earlier run still in a transfer must be gone before the flags are reset.
    for (int i = 0; i < 1000 && m_tasksAlive.load() > 0; ++i) sleepMs(10);
    m_running = true;
    m_ftp.init();
    // Drops posts left over from an earlier end or restart; otherwise the first waits of the new
    // tasks would return at once.
    while (sem_trywait(&m_acquisitionSem) == 0) {}
    while (sem_trywait(&m_uploadSem) == 0) {}
    m_endAcquisition = m_restartAcquisition = m_endUpload = m_restartUpload = false;
    log_i("upload", "开始运行远程数据上传任务");
    // Robot 2 gives "Robot_B", which keeps the task names of the robots apart.
    const std::string suffix = std::string("Robot_") + static_cast<char>('A' + m_robot - 1);
    TaskInfo acq = TaskInfos::RemoteData_Acquisition;
    acq.name += suffix;
    TaskInfo up = TaskInfos::RemoteData_Upload;
    up.name += suffix;
    // Counted before creation, so a task that ends quickly cannot take the count below zero. A
    // task that could not be created is taken off again.
    m_tasksAlive += 2;
    if (createTask(acq, acquisitionTask, this) == nullptr) --m_tasksAlive;
    if (createTask(up, uploadTask, this) == nullptr) --m_tasksAlive;
}

// Signals both tasks without waiting for them to finish. The upload task calls this itself after a
// failed first transfer, so waiting here for m_tasksAlive to reach 0 would never end; startRunTask
// does that waiting instead.
void RemoteDataUpload::endOneRemoteDataUpload()
{
    log_i("upload", "结束远程数据上传任务");
    // The flags go up before the posts, because a woken task looks at its flag straight away and
    // would otherwise carry on with another cycle.
    m_endAcquisition = true;
    m_endUpload = true;
    giveSem(&m_acquisitionSem);
    giveSem(&m_uploadSem);
    sleepMs(10);
    clearDataLines();
    m_running = false;
}

void RemoteDataUpload::endIfRunning()
{
    if (m_running.load()) endOneRemoteDataUpload();
}

// Applies changed settings. A rejected format ends a running upload and returns false, on which
// the handlers store the robot as disabled. If nothing runs, it starts the tasks; otherwise the
// living tasks are told to take a new snapshot.
bool RemoteDataUpload::restartRunTask()
{
    if (!parserAllDataFormat()) {
        if (m_running.load()) endOneRemoteDataUpload();
        return false;
    }
    if (!m_running.load()) {
        startRunTask();
        return true;
    }
    m_restartAcquisition = true;
    m_restartUpload = true;
    giveSem(&m_acquisitionSem);
    giveSem(&m_uploadSem);
    sleepMs(10);
    // Lines rendered with the old template are dropped, so they do not end up in a file of the new
    // format.
    clearDataLines();
    return true;
}

void RemoteDataUpload::addDataLine(const std::string& line)
{
    if (takeSem(&m_listSem, 0) != 0) return;
    m_lines.push_back(line);
    giveSem(&m_listSem);
}

// Swapping hands over the whole list without copying and keeps the lock short, so the acquisition
// task is hardly delayed. If the lock cannot be taken, out stays empty.
void RemoteDataUpload::takeDataLines(std::list<std::string>& out)
{
    out.clear();
    if (takeSem(&m_listSem, 0) != 0) return;
    out.swap(m_lines);
    giveSem(&m_listSem);
}

void RemoteDataUpload::clearDataLines()
{
    if (takeSem(&m_listSem, 0) != 0) return;
    m_lines.clear();
    giveSem(&m_listSem);
}

// The code is a result of FtpUpload::upload; the message carries it both as text and as a number.
// It goes to the log and to the pendant.
void RemoteDataUpload::reportFailure(int code)
{
    MessageRecord rec;
    rec.setMsg(MSG_UPLOAD_FAILED, m_robot);
    formatMessage(rec.text, rec.text, m_robot, FtpUpload::getErrorText(code).c_str(), code);
    ilog_msg("startup", rec);
    sendMsgToTeachBox(rec, false);
}

// The template is fetched only at a start or restart, while the collection time is read afresh in
// every cycle. A changed time therefore applies from the next wait.
void RemoteDataUpload::dataAcquisition()
{
    bool restart = true;
    std::vector<FormatItem> items;
    for (;;) {
        if (restart) {
            (void)takeSem(&m_acquisitionSem, 1.0);
            // exchange reads and clears the flag in one step, so no request is handled twice. The
            // end is tested before the restart and wins when both are set. A restart arriving
            // during this first second begins the wait again with restart still true.
            if (m_endAcquisition.exchange(false)) break;
            if (m_restartAcquisition.exchange(false)) continue;
            items = snapshot().dataLine;
            log_i("upload", "启动机器人%d的数据采集任务", m_robot);
            restart = false;
        }
        std::string line;
        makeDataString(*this, items, line);
        addDataLine(line);
        (void)takeSem(&m_acquisitionSem, waitSeconds(snapshot().settings.dataCollectTime));
        if (m_endAcquisition.exchange(false)) break;
        if (m_restartAcquisition.exchange(false)) restart = true;
    }
    // Must stay the last step: startRunTask takes a count of 0 to mean that the old tasks no
    // longer use the object.
    --m_tasksAlive;
}

// The outer loop runs once per start or restart and fixes the server, the formats and the file
// suffix; the inner loop sends one file per upload period. Leaving the inner loop with ended still
// false means a restart, so a new snapshot is taken.
void RemoteDataUpload::dataUpload()
{
    for (;;) {
        const Snapshot s = snapshot();
        const RemoteDataUploadConfigure& c = s.settings;
        m_ftp.setUploadParm(c.serverIP, c.serverPort, c.username, c.password, c.filepath);
        (void)takeSem(&m_uploadSem, 1.0);
        if (m_endUpload.exchange(false)) break;
        if (m_restartUpload.exchange(false)) continue;
        log_i("upload", "启动机器人%d的数据上传任务(info=%d)", m_robot, c.sendInfoFileFlag ? 1 : 0);
        // True until one transfer has been attempted without ending the task. A failure while it
        // is true ends the whole upload; a later one is only reported and the next period tries
        // again. If the information file went through, even the first data file falls under the
        // later case.
        bool first = true;
        bool ended = false;
        if (c.sendInfoFileFlag) {
            std::string content, name;
            makeDataString(*this, s.infoContent, content);
            makeDataString(*this, s.infoName, name);
            const int rc = m_ftp.upload(content, name + "." + c.fileSuffix);
            if (rc != 0) {
                reportFailure(rc);
                if (m_running.load()) endOneRemoteDataUpload();
                // endOneRemoteDataUpload has just set this flag for the very task that is running
                // here, which leaves by itself. The stored enable setting is not touched, so the
                // next start-up tries again.
                m_endUpload = false;
                break;
            }
            first = false;
        }
        for (;;) {
            (void)takeSem(&m_uploadSem, waitSeconds(snapshot().settings.dataUploadTime));
            if (m_endUpload.exchange(false)) {
                ended = true;
                break;
            }
            if (m_restartUpload.exchange(false)) break;
            // The lines are taken into a local list, so new ones can be added during the transfer.
            // Each line gets its own CR LF, the last one included; with no lines the content is
            // empty and upload is still called.
            std::list<std::string> lines;
            takeDataLines(lines);
            std::string content, name;
            for (const std::string& l : lines) content += l + "\r\n";
            makeDataString(*this, s.dataName, name);
            const int rc = m_ftp.upload(content, name + "." + c.fileSuffix);
            if (rc != 0) {
                reportFailure(rc);
                if (first) {
                    if (m_running.load()) endOneRemoteDataUpload();
                    m_endUpload = false;
                    ended = true;
                    break;
                }
            }
            first = false;
        }
        if (ended) break;
    }
    --m_tasksAlive;
}

// ---------------------------------------------------------------- objects and start-up

RemoteDataUpload* getRemoteDataUpload(int robot)
{
    static std::array<std::unique_ptr<RemoteDataUpload>, 4> objects;
    static std::mutex lock;
    if (robot < 1 || robot > 4) return nullptr;
    std::lock_guard<std::mutex> hold(lock);
    auto& slot = objects[static_cast<size_t>(robot - 1)];
    if (!slot) slot = std::make_unique<RemoteDataUpload>(robot);
    return slot.get();
}

RemoteDataUploadConfigure* getRemoteDataUploadConfigure(int robot)
{
    RemoteDataUpload* u = getRemoteDataUpload(robot);
    return u != nullptr ? &u->settings() : nullptr;
}

namespace {

void reload(RemoteDataUpload& u, const Json::Value& root) { u.loadSettings(root); }

}  // namespace

void startRemoteDataUpload()
{
    Json::Value root;
    (void)readConfigureFileRoot(root);
    // The clamp to 4 keeps the loop within the numbers getRemoteDataUpload accepts, so its result
    // can be used without a null test. After a failed read root is null and every robot loads as
    // disabled.
    const int robots = std::clamp(ControllerState::get().m_robotSum.load(), 0, 4);
    for (int r = 1; r <= robots; ++r) {
        RemoteDataUpload* u = getRemoteDataUpload(r);
        reload(*u, root);
        (void)u->startIfEnabled();
    }
}

// ---------------------------------------------------------------- pendant handlers

bool modifyRemoteDataUploadEnable(int robot, const Json::Value& request)
{
    if (!request["enable"].isBool()) return false;
    Json::Value root;
    if (!readConfigureFileRoot(root)) return false;
    RemoteDataUpload& u = *getRemoteDataUpload(robot);
    bool enable = request["enable"].asBool();
    // Must be set before startIfEnabled, which returns true without starting anything while the
    // setting is false.
    u.settings().enable = enable;
    if (!enable) {
        u.endIfRunning();
    } else if (!u.startIfEnabled()) {
        // A rejected format does not refuse the request: the robot is stored as disabled, and
        // parserAllDataFormat has already sent the pendant a message.
        enable = false;
    }
    elementOf(root, robot)["enable"] = enable;
    writeFile(root);
    reload(u, root);
    return true;
}

void inquireRemoteDataUploadEnable(int robot, Json::Value& reply)
{
    Json::Value root;
    (void)readConfigureFileRoot(root);
    // An unusable file leaves root null, and the reply then says disabled.
    const Json::Value& e = root.isObject() ? root["remoteDataUpload"][robot - 1] : Json::Value::nullSingleton();
    reply["enable"] = e.isObject() && e["enable"].isBool() && e["enable"].asBool();
    reply["robot"] = robot;
}

bool modifyRemoteDataUploadParm(int robot, const Json::Value& request)
{
    // Every check comes before the file is read, so a refused request changes neither the file nor
    // the running upload. Keys that are absent keep their stored values.
    static const char* const texts[] = {"uploadMode", "fileSuffix", "serverIP", "username", "password", "filepath"};
    for (const char* key : texts)
        if (request.isMember(key) && !request[key].isString()) return false;
    // The fallback -1 lies outside the permitted ports, so a negative result marks an unusable
    // value.
    if (request.isMember("serverPort") && jsonIntIn(request["serverPort"], 0, 65535, -1) < 0) return false;
    for (const char* key : {"dataCollectTime", "dataUploadTime"})
        if (request.isMember(key) && !(request[key].isNumeric() && !request[key].isBool())) return false;
    if (request.isMember("sendInfoFileFlag") && !request["sendInfoFileFlag"].isBool()) return false;
    // The suffix becomes part of every file name.
    if (request.isMember("fileSuffix") && !checkFileNameFormat("x." + request["fileSuffix"].asString())) return false;

    Json::Value root;
    if (!readConfigureFileRoot(root)) return false;
    Json::Value& e = elementOf(root, robot);
    for (const char* key : {"uploadMode", "fileSuffix", "serverIP", "serverPort", "username", "password", "filepath",
                            "dataCollectTime", "dataUploadTime", "sendInfoFileFlag"}) {
        if (!request.isMember(key)) continue;
        // The mask a query showed stands for the stored password.
        if (std::string(key) == "password" && request[key].asString() == PASSWORD_MASK) continue;
        e[key] = request[key];
    }
    RemoteDataUpload& u = *getRemoteDataUpload(robot);
    reload(u, root);
    // e still refers into root, so the cleared flag is part of what writeFile stores below.
    if (u.settings().enable && !u.restartRunTask()) {
        u.settings().enable = false;
        e["enable"] = false;
    }
    writeFile(root);
    return true;
}

void inquireRemoteDataUploadParm(int robot, Json::Value& reply)
{
    Json::Value root;
    (void)readConfigureFileRoot(root);
    const Json::Value& e = root.isObject() ? root["remoteDataUpload"][robot - 1] : Json::Value::nullSingleton();
    for (const char* key : {"uploadMode", "fileSuffix", "serverIP", "serverPort", "username", "password", "filepath",
                            "dataCollectTime", "dataUploadTime", "sendInfoFileFlag"})
        reply[key] = e.isObject() ? e[key] : Json::Value();
    // The stored password never leaves in the reply: a set one is replaced by the mask, an empty
    // one stays empty, which shows the pendant whether any is stored.
    const std::string stored = reply["password"].isString() ? reply["password"].asString() : std::string();
    reply["password"] = stored.empty() ? "" : PASSWORD_MASK;
    reply["robot"] = robot;
}

bool modifyRemoteDataUploadFormat(int robot, const Json::Value& request)
{
    // The fallback 0 is no valid type, so anything unusable is refused by the next line.
    const int type = jsonIntIn(request["type"], 1, 4, 0);
    if (type < 1 || type > 4 || !request["format"].isString()) return false;
    Json::Value root;
    if (!readConfigureFileRoot(root)) return false;
    Json::Value& e = elementOf(root, robot);
    const std::string text = request["format"].asString();
    e[kFormatKeys[type]] = text;
    // Types 1 and 3 are file names and get the stricter check. An invalid text is still stored and
    // the request accepted, but the pendant gets a message and an enabled robot is stopped and
    // stored as disabled.
    const bool valid = type == 1 || type == 3 ? checkFileNameFormat(text) : checkDataFormat(text);
    if (!valid) sendMsgToTeachBox(MessageRecord(MSG_NAME_FORMAT, robot), false);
    RemoteDataUpload& u = *getRemoteDataUpload(robot);
    reload(u, root);
    if (u.settings().enable) {
        if (!valid) {
            u.endIfRunning();
            u.settings().enable = false;
            e["enable"] = false;
        } else if (!u.restartRunTask()) {
            // A valid text can still fail here, because restartRunTask checks the robot's other
            // formats as well.
            u.settings().enable = false;
            e["enable"] = false;
        }
    }
    writeFile(root);
    return true;
}

bool inquireRemoteDataUploadFormat(int robot, const Json::Value& request, Json::Value& reply)
{
    const int type = jsonIntIn(request["type"], 1, 4, 0);
    if (type < 1 || type > 4) return false;
    Json::Value root;
    (void)readConfigureFileRoot(root);
    const Json::Value& e = root.isObject() ? root["remoteDataUpload"][robot - 1] : Json::Value::nullSingleton();
    // With an unusable file the format is reported as empty text, while the type is still echoed
    // back.
    reply["format"] = e.isObject() ? e[kFormatKeys[type]] : Json::Value("");
    reply["robot"] = robot;
    reply["type"] = request["type"];
    return true;
}
