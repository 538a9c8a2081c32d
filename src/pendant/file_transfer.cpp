#include "pendant/file_transfer.h"

#include <fcntl.h>
#include <json/value.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include "foundation/config/json_file.h"
#include "foundation/config/json_writer.h"
#include "foundation/foundation_hooks.h"
#include "foundation/io/checksum.h"
#include "foundation/io/file_util.h"
#include "foundation/log/elog.h"
#include "foundation/log/elog_async.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "platform/power.h"

namespace {

constexpr int CMD_UPLOAD = 0x5501;
constexpr int CMD_UPLOAD_ANSWER = 0x5502;
constexpr int CMD_DOWNLOAD = 0x5504;
constexpr int CMD_DOWNLOAD_ANSWER = 0x5505;
constexpr int CMD_DATA = 0x5511;
constexpr int CMD_FINISH = 0x5512;
constexpr int CMD_FINISH_ANSWER = 0x5513;
constexpr int CMD_PACKET = 0x5521;
constexpr int CMD_SENT_ALL = 0x5522;
constexpr int CMD_DOWNLOAD_RESULT = 0x5523;
constexpr int CMD_NEXT_PACKET = 0x5524;
constexpr int CMD_CANCEL = 0x5525;
constexpr int CMD_LOGS_DONE = 0x5544;

std::string lastComponent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void reportMessage(int code, const std::string& argument)
{
    MessageRecord record(code, 0);
    formatMessage(record.text, record.text, argument.c_str());
    sendMsgToTeachBox(record, false);
    ilog_msg("fileTrans", record);
}

// A relative name without "." parts and doubled slashes; any other name as it is.
std::string plainName(const std::string& name)
{
    if (name.empty() || name[0] == '/') return name;
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty() && part != ".") out += (out.empty() ? "" : "/") + part;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return out.empty() ? name : out;
}

bool parseObject(const char* data, int length, Json::Value& out)
{
    return length >= 0 && jsonutil::parseJsonText(std::string(data, static_cast<size_t>(length)), out) &&
           out.isObject();
}

// fsync of a file or folder by path; best effort.
void syncPath(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

std::string parentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool readAllFrom(int fd, std::string& out)
{
    char block[8192];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(block, static_cast<size_t>(n));
    }
}

void maskPasswords(Json::Value& v)
{
    if (v.isArray()) {
        for (Json::Value& e : v) maskPasswords(e);
        return;
    }
    if (!v.isObject()) return;
    for (const std::string& key : v.getMemberNames()) {
        Json::Value& e = v[key];
        if (key == "password" && e.isString()) {
            if (!e.asString().empty()) e = SECRET_MASK;
        } else {
            maskPasswords(e);
        }
    }
}

// Every non-empty "password" of the settings replaced by the mask; empty when the text does
// not parse.
std::string maskedSecrets(const std::string& text)
{
    Json::Value doc;
    if (!jsonutil::parseJsonText(text, doc) || !doc.isObject()) return std::string();
    maskPasswords(doc["remoteDataUpload"]);
    return writeStyledJson(doc);
}

// A file named as the FTP settings: the file itself, a backup's or a damaged file's copy, a
// save's temporary file. The name is taken after links and "." parts are resolved.
bool secretSettingsName(const std::string& path)
{
    char buf[PATH_MAX];
    const char* real = ::realpath(path.c_str(), buf);
    for (const std::string& name : {lastComponent(path), lastComponent(real != nullptr ? real : "")}) {
        if (name.compare(0, std::strlen("remoteDataUpload"), "remoteDataUpload") == 0) return true;
    }
    return false;
}

// Text that a start-up would read as FTP settings, whatever the file is called.
bool holdsSecretSettings(const std::string& text)
{
    if (text.find("remoteDataUpload") == std::string::npos) return false;
    Json::Value doc;
    return jsonutil::parseJsonText(text, doc) && doc.isObject() && doc.isMember("remoteDataUpload");
}

// Files up to this size are looked at whole before they are served; larger ones are no
// settings the controller writes.
constexpr off_t MAX_INSPECTED_BYTES = 16 * 1024 * 1024;

// An uploaded copy of the FTP settings whose masked passwords stand for the stored ones, as a
// download served them; the text unchanged when nothing is masked.
bool restoreMaskedSecrets(const std::string& text, const std::string& storedPath, std::string& out)
{
    Json::Value doc;
    if (!jsonutil::parseJsonText(text, doc) || !doc.isObject() || !doc["remoteDataUpload"].isArray()) return false;
    Json::Value stored;
    const bool haveStored = jsonutil::readJsonFile(storedPath.c_str(), stored) >= 0 && stored.isObject() &&
                            stored["remoteDataUpload"].isArray();
    bool changed = false;
    Json::Value& list = doc["remoteDataUpload"];
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        Json::Value& e = list[i];
        if (!e.isObject() || !e["password"].isString() || e["password"].asString() != SECRET_MASK) continue;
        const Json::Value* old =
            haveStored && i < stored["remoteDataUpload"].size() ? &stored["remoteDataUpload"][i] : nullptr;
        e["password"] =
            old != nullptr && old->isObject() && (*old)["password"].isString() ? (*old)["password"] : Json::Value("");
        changed = true;
    }
    if (changed) out = writeStyledJson(doc);
    return changed;
}

std::mutex g_startUpCheckMutex;
filetrans::StartUpCheck g_startUpCheck;

int startUpVerdict(const std::string& target, const Json::Value& doc, std::string& why)
{
    filetrans::StartUpCheck check;
    {
        std::lock_guard<std::mutex> lock(g_startUpCheckMutex);
        check = g_startUpCheck;
    }
    return check ? check(target, doc, why) : -1;
}

// Once a package key is configured, the file channel cannot change it: a received
// controller file must carry the stored "softwareUpdate" unchanged.
bool keepsUpdateKey(const std::string& received, const std::string& target)
{
    if (target != "config/controller.json" || filetrans::updatePublicKeyPath().empty()) return true;
    Json::Value stored;
    Json::Value fresh;
    if (jsonutil::readJsonFile(target.c_str(), stored) < 0 || jsonutil::readJsonFile(received.c_str(), fresh) < 0)
        return false;
    return stored.isObject() && fresh.isObject() && stored["softwareUpdate"] == fresh["softwareUpdate"];
}

}  // namespace

// ---------------------------------------------------------------------------- RecvFile

RecvFile::RecvFile(const std::string& targetPath, int size, bool check)
    : target(targetPath), tempPath(targetPath + "Temp"), expectedSize(size), m_checkVersion(check)
{
    // The FTP settings carry a password: even their temporary file is the owner's only.
    const mode_t mode = target == SECRET_SETTINGS_PATH ? 0600 : 0644;
    m_fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (m_fd >= 0) (void)::fchmod(m_fd, mode);
    if (m_fd < 0)
        log_e("fileTrans", "文件<%s>无法创建:%s", filetrans::printableName(tempPath).c_str(), std::strerror(errno));
}

RecvFile::~RecvFile()
{
    // Only the file this upload opened: without it nothing under the name is ours.
    if (m_fd < 0) return;
    ::close(m_fd);
    struct stat st {};
    if (::lstat(tempPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(tempPath.c_str());
}

void RecvFile::write(const char* data, int length)
{
    if (length <= 0) return;
    const int room = std::max(0, expectedSize - received);
    const int kept = std::min(room, length);
    if (m_fd >= 0 && kept > 0 && !m_writeFailed && !fileutil::writeAll(m_fd, data, static_cast<size_t>(kept))) {
        m_writeFailed = true;
        m_writeErrno = errno;
    }
    received = static_cast<int>(
        std::min<long long>(std::numeric_limits<int>::max(), static_cast<long long>(received) + length));
}

bool RecvFile::writeFailed(const char* what)
{
    log_e("fileTrans", "文件<%s>接收失败,%s:%s", target.c_str(), what, std::strerror(m_writeErrno));
    reportMessage(MSG_FILE_NOT_WRITTEN, lastComponent(target));
    ::unlink(tempPath.c_str());
    received = 0;
    return false;
}

bool RecvFile::checkVersion()
{
    Json::Value doc;
    const bool versioned =
        jsonutil::readJsonFile(tempPath.c_str(), doc) >= 0 && doc.isObject() && doc.isMember("version");
    if (!versioned) return !m_checkVersion;
    const Json::Value& version = doc["version"];
    // A file of a name of its own is refused only for a newer version text.
    if (!m_checkVersion)
        return !version.isString() ||
               filetrans::compareVersion(filetrans::supportedVersion(target), version.asString());
    if (!filetrans::versionAccepted(target, version)) return false;
    std::string why;
    const int verdict = startUpVerdict(target, doc, why);
    if (verdict == 0)
        log_e("fileTrans", "文件<%s>接收失败,启动时无法读取(%s)", target.c_str(),
              filetrans::printableName(why).c_str());
    return verdict != 0;
}

bool RecvFile::finish()
{
    if (m_fd < 0) {
        m_writeErrno = ENOENT;
        log_e("fileTrans", "文件<%s>接收失败，临时文件未能创建。", target.c_str());
        reportMessage(MSG_FILE_NOT_WRITTEN, lastComponent(target));
        return false;
    }
    if (received != expectedSize) {
        ::close(m_fd);
        m_fd = -1;
        ::unlink(tempPath.c_str());
        log_e("fileTrans", "文件<%s>接收失败，文件大小:%d，接收大小:%d。", target.c_str(), expectedSize, received);
        reportMessage(MSG_FILE_NOT_WRITTEN, lastComponent(target));
        received = 0;
        return false;
    }
    // The temporary file goes here on every refusal: m_fd < 0 marks it handled.
    const int fd = m_fd;
    m_fd = -1;
    if (m_writeFailed) {
        ::close(fd);
        return writeFailed("写入失败");
    }
    // A full disk may only show at the flush or the close.
    if (::fsync(fd) != 0) {
        m_writeErrno = errno;
        ::close(fd);
        return writeFailed("写入磁盘失败");
    }
    if (::close(fd) != 0) {
        m_writeErrno = errno;
        return writeFailed("关闭失败");
    }
    struct stat st {};
    if (::stat(tempPath.c_str(), &st) != 0 || st.st_size == 0) {
        log_e("fileTrans", "文件<%s>接收失败，大小为0Byte.", tempPath.c_str());
        reportMessage(MSG_FILE_RECEIVED_EMPTY, lastComponent(target));
        ::unlink(tempPath.c_str());
        return false;
    }
    if (!checkVersion()) {
        reportMessage(MSG_FILE_RECEIVED_VERSION, lastComponent(target));
        ::unlink(tempPath.c_str());
        return false;
    }
    if (!keepsUpdateKey(tempPath, target)) {
        log_e("fileTrans", "文件<%s>接收失败,升级公钥设置(softwareUpdate)不能经文件传输更改", target.c_str());
        reportMessage(MSG_FILE_RECEIVED_VERSION, lastComponent(target));
        ::unlink(tempPath.c_str());
        return false;
    }
    const bool secret = target == SECRET_SETTINGS_PATH;
    if (secret) {
        // A copy that was served masked carries the stored passwords back in.
        std::string text;
        std::string restored;
        const int in = ::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC);
        const bool read = in >= 0 && readAllFrom(in, text);
        if (in >= 0) ::close(in);
        if (read && restoreMaskedSecrets(text, target, restored)) {
            const int out = ::open(tempPath.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
            bool ok = out >= 0 && ::fchmod(out, 0600) == 0 && fileutil::writeAll(out, restored.data(), restored.size());
            if (!ok) m_writeErrno = errno;
            if (out >= 0) {
                ok = ::fsync(out) == 0 && ok;
                ok = ::close(out) == 0 && ok;
            }
            if (!ok) return writeFailed("写入失败");
        }
    }
    // The mode is set before the file takes the target's place: a secret is never readable
    // by others under its name.
    ::chmod(tempPath.c_str(), target == "zyl.outTmp" ? 0755 : secret ? 0600 : 0644);
    received = 0;
    // Renamed over the target: the old file stays whole until the new one is in place.
    if (::rename(tempPath.c_str(), target.c_str()) != 0) {
        m_writeErrno = errno;
        return writeFailed("替换失败");
    }
    syncPath(parentOf(target));
    log_i("fileTrans", "文件<%s>接收成功，大小为%ldByte.", tempPath.c_str(), static_cast<long>(st.st_size));
    return true;
}

// ---------------------------------------------------------------------------- SendFile

// One download. The resend task holds its own reference, so the object outlives the task;
// every field the task reads is guarded by the mutex. The packets come from a copy taken at
// the start that has no name (an O_TMPFILE, or a file unlinked at once): nothing is left, and
// no clean-up ever deletes a file by a name the pendant chose.
class SendFile {
public:
    SendFile(const std::string& path, SocketConnection& channel) : name(path), m_channel(channel) {}
    ~SendFile() { closeCopy(); }

    // False when the file cannot be read or its copy cannot be written (a full disk).
    bool open()
    {
        const int in = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0) return false;
        const std::string folder = parentOf(name);
        m_copy = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_copy < 0) {
            std::string pattern = folder + "/.download.XXXXXX";
            m_copy = ::mkostemp(&pattern[0], O_CLOEXEC);
            if (m_copy >= 0) ::unlink(pattern.c_str());
        }
        const bool copied = m_copy >= 0 && copyInto(in) && ::fsync(m_copy) == 0;
        const int error = errno;
        ::close(in);
        const off_t end = copied ? ::lseek(m_copy, 0, SEEK_CUR) : -1;
        if (end < 0 || ::lseek(m_copy, 0, SEEK_SET) != 0) {
            log_e("fileTrans", "文件<%s>的发送副本无法写入:%s", name.c_str(), std::strerror(error));
            closeCopy();
            return false;
        }
        size = static_cast<long>(end);
        return true;
    }

    // The next packet, or the end mark; arms the resend for a packet.
    void sendNext()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = false;
        if (m_sent >= size) {
            m_channel.pushSendCmd(CMD_SENT_ALL, 0, nullptr, false);
            log_i("fileTrans", "文件<%s>发送完成。", name.c_str());
            return;
        }
        m_lastLength = readPacket();
        if (m_lastLength <= 0) {
            // The copy ended early: nothing more to send.
            m_sent = size;
            m_channel.pushSendCmd(CMD_SENT_ALL, 0, nullptr, false);
            return;
        }
        m_sent += m_lastLength;
        const uint16_t number = filetrans::packetNumber(m_sent);
        m_packet[0] = static_cast<char>((number >> 8) & 0xFF);
        m_packet[1] = static_cast<char>(number & 0xFF);
        m_channel.pushSendCmd(CMD_PACKET, static_cast<uint16_t>(m_lastLength + 2), m_packet, false);
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FILE_RESEND_MS);
        m_armed = true;
        m_wake.notify_all();
    }

    // The copy goes with the download, even while the resend task still holds the object.
    void discard()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        closeCopy();
    }

    void requestStop()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_armed = false;
        m_wake.notify_all();
    }

    // Waits (bounded) until the resend task has ended.
    void waitEnded()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait_for(lock, std::chrono::seconds(5), [&] { return m_taskEnded || !m_taskStarted; });
    }

    void markTaskStarted()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_taskStarted = true;
    }

    // Body of the resend task: the same packet every 0.1 s until the next is asked for.
    void resendLoop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (m_stop) break;
            if (!m_armed) {
                m_wake.wait(lock, [&] { return m_stop || m_armed; });
                continue;
            }
            if (m_wake.wait_until(lock, m_deadline, [&] { return m_stop || !m_armed; })) continue;
            // Not acknowledged in time: the same bytes again.
            const int number = (static_cast<unsigned char>(m_packet[0]) << 8) | static_cast<unsigned char>(m_packet[1]);
            log_w("fileTrans", "文件<%s>第%d包数据发送等待超时，重新发送。", name.c_str(), number);
            m_channel.pushSendCmd(CMD_PACKET, static_cast<uint16_t>(m_lastLength + 2), m_packet, false);
            m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FILE_RESEND_MS);
        }
        m_stop = false;
        log_i("debug", "文件超时重发任务结束");
        m_taskEnded = true;
        m_wake.notify_all();
    }

    const std::string name;
    long size = 0;

private:
    // The file's bytes into the copy. Every copy of the FTP settings, by name or by content,
    // is served with its passwords masked, or not at all when it cannot be read as settings.
    bool copyInto(int in)
    {
        struct stat st {};
        const bool secretName = secretSettingsName(name);
        if (::fstat(in, &st) == 0 && st.st_size <= MAX_INSPECTED_BYTES) {
            std::string text;
            if (!readAllFrom(in, text)) return false;
            if (secretName || holdsSecretSettings(text)) {
                text = maskedSecrets(text);
                if (text.empty()) log_w("fileTrans", "文件<%s>含有密码且无法解析,不予发送", name.c_str());
                return !text.empty() && fileutil::writeAll(m_copy, text.data(), text.size());
            }
            return fileutil::writeAll(m_copy, text.data(), text.size());
        }
        if (secretName) return false;
        char block[8192];
        for (;;) {
            const ssize_t n = ::read(in, block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return true;
            if (!fileutil::writeAll(m_copy, block, static_cast<size_t>(n))) return false;
        }
    }
    void closeCopy()
    {
        if (m_copy >= 0) ::close(m_copy);
        m_copy = -1;
    }
    int readPacket()
    {
        int got = 0;
        while (m_copy >= 0 && got < FILE_PACKET_DATA_BYTES) {
            const ssize_t n = ::read(m_copy, m_packet + 2 + got, static_cast<size_t>(FILE_PACKET_DATA_BYTES - got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<int>(n);
        }
        return got;
    }

    SocketConnection& m_channel;
    int m_copy = -1;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    char m_packet[FILE_CMD_BUFFER_BYTES] = {};
    int m_lastLength = 0;
    long m_sent = 0;
    bool m_armed = false;
    bool m_stop = false;
    bool m_taskStarted = false;
    bool m_taskEnded = false;
    std::chrono::steady_clock::time_point m_deadline{};
};

namespace {

void* reSendFileDataTask(void* arg)
{
    std::unique_ptr<std::shared_ptr<SendFile>> held(static_cast<std::shared_ptr<SendFile>*>(arg));
    (*held)->resendLoop();
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------- FileTransfer

FileTransfer::FileTransfer(int port, uint32_t address) : m_connection("file", port)
{
    m_connection.setAddress(address, port);
    m_connection.onConnect = [this] { doThingWhenConnection(); };
    m_connection.onBreak = [this] { doThingWhenBreak(); };
    m_connection.onCommand = [this](CmdNode* node) { cmdParsing(node); };
    m_connection.relink = 1;
}

FileTransfer::~FileTransfer()
{
    std::shared_ptr<SendFile> sender;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        sender = std::move(m_sender);
        m_receiver.reset();
    }
    if (sender) {
        sender->requestStop();
        sender->waitEnded();
    }
}

bool FileTransfer::start()
{
    filetrans::removeStaleTransferFiles();
    refreshFileCatalogue();
    return m_connection.start();
}

int FileTransfer::state()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_state;
}

void FileTransfer::answer(int code, const Json::Value& value)
{
    const std::string text = writeFastJson(value);
    m_connection.pushSendCmd(code, static_cast<uint16_t>(std::min<size_t>(text.size(), 65535)), text.data(), false);
}

void FileTransfer::cmdParsing(CmdNode* node)
{
    if (node == nullptr) return;
    if (node->length > FILE_CMD_BUFFER_BYTES) {
        log_e("fileTrans", "文件传输指令[0x%x]数据过长(%d字节),丢弃", node->command, node->length);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // One request that throws must not end the channel's task: it is dropped, and an upload
    // it was finishing fails with its target as it was.
    try {
        handleCommand(node->command, node->data.get(), node->length);
    } catch (const std::exception& e) {
        ++m_thrown;
        log_e("fileTrans", "文件传输指令[0x%x]处理异常(%s),丢弃", node->command, e.what());
        if (node->command == CMD_FINISH && m_receiver) {
            m_receiver.reset();
            m_state = 0;
            Json::Value reply;
            reply["finish"] = false;
            answer(CMD_FINISH_ANSWER, reply);
        }
    }
}

void FileTransfer::handleCommand(int code, const char* data, int length)
{
    if (code != CMD_DATA && code != CMD_NEXT_PACKET) {
        const std::string text = filetrans::printableName(
            data != nullptr ? std::string(data, static_cast<size_t>(std::max(0, length))) : std::string());
        log_i("fileTrans", "文件传输收到指令[0x%x],$%s$", code, text.c_str());
    }
    Json::Value request;
    switch (code) {
    case CMD_UPLOAD: {
        if (!parseObject(data, length, request)) return;
        const std::string name = request["name"].isString() ? request["name"].asString() : std::string();
        const int size = request["size"].isInt() ? request["size"].asInt() : 0;
        Json::Value reply;
        const UploadOpen opened = openUpload(name, size);
        reply["answer"] = opened == UPLOAD_OPENED ? "yes" : opened == UPLOAD_BUSY ? "busy" : "empty";
        answer(CMD_UPLOAD_ANSWER, reply);
        if (opened == UPLOAD_REFUSED) filetrans::reportUploadRefused(name, size);
        return;
    }
    case CMD_DOWNLOAD: {
        if (!parseObject(data, length, request)) return;
        const std::string name = request["name"].isString() ? request["name"].asString() : std::string();
        if (name.empty()) return;
        Json::Value reply;
        startSendOneFile(name, reply);
        answer(CMD_DOWNLOAD_ANSWER, reply);
        return;
    }
    case CMD_DATA:
        if (m_receiver) m_receiver->write(data, length);
        return;
    case CMD_FINISH:
        if (m_receiver) finishUpload();
        return;
    case CMD_DOWNLOAD_RESULT: {
        if (!m_sender || !parseObject(data, length, request)) return;
        if (request["finish"].isBool() && request["finish"].asBool())
            log_i("fileTrans", "文件<%s>发送成功,大小为%ldByte.", m_sender->name.c_str(), m_sender->size);
        else
            log_i("fileTrans", "文件<%s>发送失败。", m_sender->name.c_str());
        releaseDownload();
        return;
    }
    case CMD_NEXT_PACKET:
        if (m_sender) m_sender->sendNext();
        return;
    case CMD_CANCEL:
        if (m_sender) releaseDownload();
        return;
    case CMD_LOGS_DONE:
        elog_async_output_block(false);
        log_i("fileTrans", "示教盒下载日志文件完成");
        return;
    default: log_w("fileTrans", "文件传输未知指令[0x%x]", code); return;
    }
}

bool FileTransfer::startRecvOneFile(const std::string& name, int size)
{
    return openUpload(name, size) == UPLOAD_OPENED;
}

FileTransfer::UploadOpen FileTransfer::openUpload(const std::string& name, int size)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    log_i("fileTrans", "示教盒请求上传文件(name=%s,size=%d)", filetrans::printableName(name).c_str(), size);
    if (name.empty() || size <= 0) return UPLOAD_REFUSED;
    if (m_state != 0) return UPLOAD_BUSY;
    const filetrans::UploadTarget target = filetrans::uploadTarget(m_catalogue, name);
    if (target.path.empty()) {
        log_e("fileTrans", "文件<%s>不在工作目录内或名称不允许,拒绝接收", filetrans::printableName(name).c_str());
        return UPLOAD_REFUSED;
    }
    if (target.package) {
        // A fresh folder for every package.
        fileutil::removeDirectoy(UPDATE_FOLDER);
        ::mkdir(UPDATE_FOLDER, 0755);
    }
    m_state = 1;
    m_receiver = std::make_unique<RecvFile>(target.path, size, target.checkVersion);
    log_i("fileTrans", "准备开始接收文件(name=%s)", target.path.c_str());
    return UPLOAD_OPENED;
}

void FileTransfer::startSendOneFile(const std::string& name, Json::Value& reply)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    log_i("fileTrans", "示教盒请求下载文件(name=%s)", filetrans::printableName(name).c_str());
    reply["name"] = name;
    if (m_state != 0) {
        reply["answer"] = "busy";
        reply["size"] = 0;
        return;
    }
    // The name is checked before anything is made for it.
    // A name with "." parts stands for the same file as the plain one.
    auto key = m_catalogue.find(name);
    std::string path = key != m_catalogue.end() ? key->second : plainName(name);
    key = m_catalogue.find(path);
    if (key != m_catalogue.end()) path = key->second;
    if (filetrans::hasControlCharacter(name) || !filetrans::readableInside(path)) {
        reply["answer"] = "nofile";
        reply["size"] = 0;
        return;
    }
    auto sender = std::make_shared<SendFile>(path, m_connection);
    if (!sender->open()) {
        reply["answer"] = "nofile";
        reply["size"] = 0;
        return;
    }
    m_state = 2;
    m_sender = sender;
    sender->markTaskStarted();
    auto* arg = new std::shared_ptr<SendFile>(sender);
    if (createTask(TaskInfos::FileSocket_ReSendFileData, reSendFileDataTask, arg) == nullptr) {
        delete arg;
        log_a("fileTrans", "SendFile()  create timer error:%s", "task");
        sender->requestStop();
    }
    log_i("fileTrans", "准备开始发送文件(name=%s)", path.c_str());
    reply["answer"] = "yes";
    reply["size"] = static_cast<Json::Int64>(sender->size);
}

void FileTransfer::stopDownload()
{
    if (!m_sender) return;
    m_sender->requestStop();
    log_i("fileTrans", "取消重发定时器");
}

void FileTransfer::releaseDownload()
{
    stopDownload();
    if (m_sender) m_sender->discard();
    m_sender.reset();  // the resend task keeps its own reference until it ends
    m_state = 0;
}

namespace filetrans {
namespace {
std::mutex g_updateMutex;
UpdateState g_update;
}  // namespace
}  // namespace filetrans

namespace {
bool rebootPending()
{
    std::lock_guard<std::mutex> lock(filetrans::g_updateMutex);
    return filetrans::g_update.updateRebootPending;
}
void setRebootPending(bool pending)
{
    std::lock_guard<std::mutex> lock(filetrans::g_updateMutex);
    filetrans::g_update.updateRebootPending = pending;
}
}  // namespace

void FileTransfer::finishUpload()
{
    bool result = m_receiver->finish();
    const std::string target = m_receiver->target;
    Json::Value reply;
    reply["finish"] = result;
    if (target == std::string(UPDATE_FOLDER) + "/zyl.tar.gz") {
        if (result && !filetrans::processedTargz(target)) {
            result = false;
            reply["finish"] = false;
        }
        // Processed or refused, the package and its folder go.
        fileutil::removeDirectoy(UPDATE_FOLDER);
    } else if (result && target == "zyl.outTmp") {
        result = processProgram();
        reply["finish"] = result;
    }
    answer(CMD_FINISH_ANSWER, reply);
    if (rebootPending()) rebootAfterUpdate(1000);
    m_receiver.reset();
    m_state = 0;
}

// The program is installed only when a package announced its digest and it matches, and it
// is no downgrade; both announcements are used up by this attempt.
bool FileTransfer::processProgram()
{
    // Both announcements are used up by this attempt, whatever it finds.
    std::string expected;
    std::string v;
    {
        std::lock_guard<std::mutex> lock(filetrans::g_updateMutex);
        expected = filetrans::g_update.zylUpdateMD5;
        v = filetrans::g_update.zylUpdateVersion;
        filetrans::g_update.zylUpdateMD5.clear();
        filetrans::g_update.zylUpdateVersion.clear();
    }
    bool result = true;
    const std::string real = getFileMd5("zyl.outTmp");
    std::transform(expected.begin(), expected.end(), expected.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (expected.empty() || expected != real) {
        result = false;
        MessageRecord record(MSG_UPDATE_MD5_MISMATCH, 0);
        sendMsgToTeachBox(record, false);
        log_e("fileTrans", "%s(file=%s,real=%s)", record.text.c_str(), expected.c_str(), real.c_str());
    }
    const std::string s = CONTROLLER_PROGRAM_VERSION;
    if (!v.empty() && filetrans::programVersionLower(v, s)) {
        result = false;
        MessageRecord record(MSG_UPDATE_DOWNGRADE, 0);
        formatMessage(record.text, record.text, v.c_str(), s.c_str());
        sendMsgToTeachBox(record, false);
        ilog_msg("fileTrans", record);
    }
    if (!result) {
        ::unlink("zyl.outTmp");
        return false;
    }
    FoundationHooks::onConfigChanged("upgrade", true);
    sleepMs(1000);
    if (::rename("zyl.outTmp", "zyl.out") != 0) {
        log_e("fileTrans", "控制器程序更新失败:%s", std::strerror(errno));
        ::unlink("zyl.outTmp");
        return false;
    }
    syncPath(".");
    log_i("fileTrans", "控制器程序已更新，即将重启");
    setRebootPending(true);
    return true;
}

void FileTransfer::rebootAfterUpdate(int waitMs)
{
    sleepMs(static_cast<unsigned>(waitMs));
    sys::power().sync();
    sleepMs(500);
    // The command channel closes and does not listen again.
    restartLink(0);
    sys::power().reboot();
    // Only a test double returns: the reboot has been asked for.
    setRebootPending(false);
}

void FileTransfer::doThingWhenConnection()
{
    log_i("fileTrans", "文件传输网络已连接。");
    m_connection.startConnectionTasks();
}

void FileTransfer::doThingWhenBreak()
{
    std::shared_ptr<SendFile> sender;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_state = 1;
        elog_async_output_block(false);
        log_i("fileTrans", "文件传输网络已断开。");
        stopDownload();
        m_connection.stop = true;
        if (rebootPending()) rebootAfterUpdate(10000);
        // The temporary file of an upload goes, its target stays as it was.
        m_receiver.reset();
        sender = std::move(m_sender);
    }
    if (sender) {
        sender->waitEnded();
        sender->discard();
    }
    sender.reset();
    m_connection.resetSendQueue();
    {
        // The explain task may be handling the list's first request: its node goes only once
        // the handler returned. Taken outside m_mutex, which the handlers take inside it.
        std::lock_guard<std::mutex> handling(m_connection.recvListMutex);
        m_connection.lists.clear(CmdList::RECV_LIST);
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_connection.relink = 1;
    m_state = 0;
}

// ---------------------------------------------------------------------------- process-wide

namespace filetrans {

std::string printableName(const std::string& name)
{
    std::string out = name.substr(0, std::min<size_t>(name.size(), 256));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

bool hasControlCharacter(const std::string& name)
{
    return std::any_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

void reportUploadRefused(const std::string& name, int size)
{
    if (name.empty() || size <= 0)
        reportMessage(MSG_FILE_RECEIVED_EMPTY, printableName(name));
    else
        reportMessage(MSG_FILE_NAME_REFUSED, printableName(name));
}

uint16_t packetNumber(long long sent)
{
    return static_cast<uint16_t>(((sent - 1) / FILE_PACKET_DATA_BYTES + 1) & 0xFFFF);
}

UpdateState updateSnapshot()
{
    std::lock_guard<std::mutex> lock(g_updateMutex);
    return g_update;
}

void setUpdateState(const UpdateState& state)
{
    std::lock_guard<std::mutex> lock(g_updateMutex);
    g_update = state;
}

void announceUpdate(const std::string* md5, const std::string* version)
{
    std::lock_guard<std::mutex> lock(g_updateMutex);
    if (md5 != nullptr) {
        g_update.zylUpdateMD5 = *md5;
        log_i("fileTrans", "zylUpdateMD5=%s", md5->c_str());
    }
    if (version != nullptr) {
        g_update.zylUpdateVersion = *version;
        log_i("fileTrans", "zylUpdateVersion=%s", version->c_str());
    }
}

void installStartUpCheck(StartUpCheck check)
{
    std::lock_guard<std::mutex> lock(g_startUpCheckMutex);
    g_startUpCheck = std::move(check);
}

namespace {
std::mutex g_instanceMutex;
std::unique_ptr<FileTransfer> g_fileTransfer;
}  // namespace

bool startFileTransferServer(int port, uint32_t address)
{
    FileTransfer* created;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        if (g_fileTransfer) return false;
        g_fileTransfer = std::make_unique<FileTransfer>(port, address);
        created = g_fileTransfer.get();
    }
    return created->start();
}

void stopFileTransferServer()
{
    std::unique_ptr<FileTransfer> instance;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        instance = std::move(g_fileTransfer);
    }
    instance.reset();
}

FileTransfer* fileTransfer()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    return g_fileTransfer.get();
}

void cmdParsing(CmdNode* node)
{
    if (FileTransfer* ft = fileTransfer()) ft->cmdParsing(node);
}

void doThingWhenConnection()
{
    if (FileTransfer* ft = fileTransfer()) ft->doThingWhenConnection();
}

void doThingWhenBreak()
{
    if (FileTransfer* ft = fileTransfer()) ft->doThingWhenBreak();
}

}  // namespace filetrans
