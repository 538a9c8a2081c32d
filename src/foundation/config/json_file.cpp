#include "foundation/config/json_file.h"

#include "foundation/config/json_writer.h"
#include "foundation/foundation_hooks.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/util/text_util.h"
#include "foundation/util/time_util.h"

#include <json/reader.h>
#include <json/value.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace jsonutil {

namespace {

// Configuration files nest a handful of levels. The reader needs about 600 bytes of stack a
// level, and tasks may have only 16 KB: deeper files are refused, not allowed to overflow it.
constexpr int kJsonDepthLimit = 16;

// Whether no container of the text nests deeper than kJsonDepthLimit, brackets in strings and
// comments aside. Checked before the reader sees the text: the reader refuses deeper texts by
// throwing, and unwinding needs more stack than a 16 KB task has left on some processors.
bool nestsWithinLimit(const std::string& text)
{
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') ++i;
            }
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            i = text.find('\n', i);
            if (i == std::string::npos) break;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            i = text.find("*/", i + 2);
            if (i == std::string::npos) break;
            ++i;
        } else if (c == '[' || c == '{') {
            if (++depth > kJsonDepthLimit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::mutex g_lockTableMutex;
// Entries live until process exit, so a pointer handed out stays valid without the mutex.
std::map<std::string, std::unique_ptr<pthread_rwlock_t>> jsonFileLocks;

pthread_rwlock_t* fileLock(const char* path)
{
    std::lock_guard<std::mutex> guard(g_lockTableMutex);
    std::unique_ptr<pthread_rwlock_t>& slot = jsonFileLocks[path];
    if (!slot) {
        slot.reset(new pthread_rwlock_t);
        pthread_rwlock_init(slot.get(), nullptr);
    }
    return slot.get();
}

class SharedFileLock {
public:
    explicit SharedFileLock(pthread_rwlock_t* lock) : m_lock(lock) { pthread_rwlock_rdlock(m_lock); }
    ~SharedFileLock() { pthread_rwlock_unlock(m_lock); }
    SharedFileLock(const SharedFileLock&) = delete;
    SharedFileLock& operator=(const SharedFileLock&) = delete;

private:
    pthread_rwlock_t* m_lock;
};

class ExclusiveFileLock {
public:
    explicit ExclusiveFileLock(pthread_rwlock_t* lock) : m_lock(lock) { pthread_rwlock_wrlock(m_lock); }
    ~ExclusiveFileLock() { pthread_rwlock_unlock(m_lock); }
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

private:
    pthread_rwlock_t* m_lock;
};

bool fileExists(const char* path)
{
    struct stat st;
    return ::stat(path, &st) == 0;
}

// Member count of the file's value, -1 when unusable. Caller holds the path's lock.
int parseFileMembers(const char* path, Json::Value& out)
{
    if (!loadJsonFile(path, out)) return -1;
    const int count = jsonMemberCount(out);
    return count > 0 ? count : -1;
}

int failWrite(const std::string& path, const char* step, int err)
{
    log_e("file", "写入文件%s失败(%s):%s", path.c_str(), step, textutil::systemErrorText(err).c_str());
    errno = err;
    return -1;
}

bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Moves from aside to to unless to exists; a file system without the exclusive rename gets
// a hard link and an unlink (which act on a symbolic link itself as well).
bool renameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

std::mutex g_failedSavesMutex;
// Files whose last save failed and was reported. Never destroyed: the save task may still run
// while the process exits.
std::set<std::string>& failedSaves()
{
    static auto* files = new std::set<std::string>;
    return *files;
}

bool isDigits(const std::string& text, size_t from, size_t to)
{
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

}  // namespace

int jsonMemberCount(const Json::Value& value)
{
    if (value.isObject() || value.isArray()) return static_cast<int>(value.size());
    return 0;
}

bool parseJsonText(const std::string& text, Json::Value& out, bool specialFloats)
{
    const auto make = [](bool special) {
        Json::CharReaderBuilder b;
        b["collectComments"] = true;
        b["allowSpecialFloats"] = special;
        // Only a backstop: nestsWithinLimit has refused deeper texts before.
        b["stackLimit"] = kJsonDepthLimit + 2;
        return b;
    };
    static const Json::CharReaderBuilder strict = make(false);
    static const Json::CharReaderBuilder lenient = make(true);
    if (!nestsWithinLimit(text)) return false;
    const std::unique_ptr<Json::CharReader> reader((specialFloats ? lenient : strict).newCharReader());
    try {
        return reader->parse(text.data(), text.data() + text.size(), &out, nullptr);
    } catch (const std::exception&) {
        // The reader throws when the nesting limit is exceeded.
        return false;
    }
}

bool loadJsonFile(const std::string& path, Json::Value& out, bool specialFloats)
{
    if (isForeignLink(path)) return false;
    // Non-blocking, so that a pipe standing in the file's place cannot hold the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    std::string text;
    bool readAll = false;
    try {
        // Read straight into the text: task stacks are too small for a large buffer.
        size_t used = 0;
        text.resize(static_cast<size_t>(st.st_size) + 1);
        for (;;) {
            if (used == text.size()) text.resize(text.size() * 2);
            const ssize_t n = ::read(fd, &text[used], text.size() - used);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                readAll = n == 0;
                break;
            }
            used += static_cast<size_t>(n);
        }
        text.resize(used);
    } catch (const std::exception&) {
        // A file too large for memory is as unusable as one that does not parse.
    }
    ::close(fd);
    return readAll && parseJsonText(text, out, specialFloats);
}

mode_t fileModeFor(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name == "remoteDataUpload.json" ? 0600 : 0644;
}

void keepSecretPrivate(const std::string& path)
{
    if (fileModeFor(path) != 0600) return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) != 0600) (void)::fchmod(fd, 0600);
    ::close(fd);
}

int replaceFileContent(const std::string& path, const std::string& bytes)
{
    static std::atomic<unsigned> serial{0};
    // A symbolic link is never written through: the rename replaces the link itself, so no
    // file outside the controller's folders is ever changed by a save.
    const std::string& target = path;
    struct stat old;
    const bool hadFile = ::lstat(target.c_str(), &old) == 0;
    if (hadFile && S_ISDIR(old.st_mode)) return failWrite(path, "is a folder", EISDIR);

    const std::string temp =
        target + "." + std::to_string(::getpid()) + "." + std::to_string(serial.fetch_add(1)) + ".tmp";
    const mode_t fresh = fileModeFor(path);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return failWrite(path, "create", errno);
    // Set whatever the umask is. The replacement keeps the permissions that the old file had,
    // short of write rights for others and of any rights on a secret.
    mode_t mode = fresh;
    if (hadFile && S_ISREG(old.st_mode)) mode = old.st_mode & 07755 & (fresh == 0600 ? 07700 : 07777);
    ::fchmod(fd, mode);
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return failWrite(path, "write", err);
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return failWrite(path, "close", err);
    }
    // The folder is not synced: after a power cut the file holds the old or the new content.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return failWrite(path, "rename", err);
    }
    return 0;
}

bool syncParentFolder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const int fd = ::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool isForeignLink(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    // On the heap: two path buffers are 8 KB, and every task that loads a file comes here.
    const std::unique_ptr<char, decltype(&std::free)> target(::realpath(path.c_str(), nullptr), &std::free);
    const std::unique_ptr<char, decltype(&std::free)> root(::getcwd(nullptr, 0), &std::free);
    if (!target || !root) return true;
    const std::string inside = std::string(root.get()) == "/" ? std::string("/") : std::string(root.get()) + "/";
    return std::string(target.get()).compare(0, inside.size(), inside) != 0;
}

bool pathTaken(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string keepDamagedFile(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::string();
    const std::string base = path + ".damaged-" + formatCurrentTime("%Y%m%dT%H%M%SZ");
    for (int n = 0; n < 100; ++n) {
        std::string kept = n == 0 ? base : base + "-" + std::to_string(n);
        if (renameNoReplace(path, kept)) {
            log_w("file", "配置文件%s无法使用,已保留为%s", path.c_str(), kept.c_str());
            return kept;
        }
        if (errno != EEXIST) break;
    }
    log_e("file", "配置文件%s无法使用,保留失败:%s", path.c_str(), textutil::systemErrorText(errno).c_str());
    return std::string();
}

bool isSaveTempName(const std::string& name)
{
    // <file>.<pid>.<n>.tmp, as replaceFileContent names them.
    static const std::string kTail = ".tmp";
    if (name.size() <= kTail.size() || name.compare(name.size() - kTail.size(), kTail.size(), kTail) != 0) {
        return false;
    }
    const size_t end = name.size() - kTail.size();
    const size_t serialDot = name.rfind('.', end - 1);
    if (serialDot == std::string::npos || serialDot == 0 || !isDigits(name, serialDot + 1, end)) return false;
    const size_t pidDot = name.rfind('.', serialDot - 1);
    return pidDot != std::string::npos && pidDot > 0 && isDigits(name, pidDot + 1, serialDot);
}

int removeStaleSaveTemps(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    const std::string own = "." + std::to_string(::getpid()) + ".";
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // This process's own saves may be under way; every other one ended with its process.
        if (!isSaveTempName(name) || name.find(own) != std::string::npos) continue;
        std::string file = folder;
        file += "/";
        file += name;
        struct stat st;
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(file.c_str()) == 0) {
            log_i("file", "删除中断保存留下的临时文件<%s>", file.c_str());
            ++removed;
        }
    }
    ::closedir(dir);
    return removed;
}

void noteSaveOutcome(const std::string& path, bool saved)
{
    {
        std::lock_guard<std::mutex> guard(g_failedSavesMutex);
        if (saved) {
            failedSaves().erase(path);
            return;
        }
        if (!failedSaves().insert(path).second) return;
    }
    MessageRecord record(MSG_CONFIG_FILE_RW_FAILED, 0);
    record.text += "<" + path + ">";
    sendMsgToTeachBox(record, true);
}

bool hasJsonFileLock(const char* path)
{
    std::lock_guard<std::mutex> guard(g_lockTableMutex);
    return jsonFileLocks.count(path) != 0;
}

int readJsonFile(const char* path, Json::Value& out)
{
    if (!path || !fileExists(path)) return -1;
    SharedFileLock lock(fileLock(path));
    return parseFileMembers(path, out);
}

int writeJsonFile(const char* path, const Json::Value& value)
{
    if (!path) return -1;
    const std::string text = writeStyledJson(value);
    int result;
    {
        ExclusiveFileLock lock(fileLock(path));
        result = replaceFileContent(path, text);
    }
    noteSaveOutcome(path, result == 0);
    FoundationHooks::onConfigChanged("param", false);
    return result == 0 ? jsonMemberCount(value) : -1;
}

int readOrCreateJsonFile(JsonFileCreator creator, const char* path, MessageRecord* missingMsg, MessageRecord* badMsg,
                         Json::Value& out)
{
    if (!path) return -1;
    pthread_rwlock_t* lock = fileLock(path);
    MessageRecord* report = missingMsg;
    // A dangling link counts as a file that is there and cannot be used, not as a missing one.
    if (pathTaken(path)) {
        int count;
        {
            SharedFileLock shared(lock);
            count = parseFileMembers(path, out);
        }
        if (count > 0) return count;
        report = badMsg;
        // The operator may still want what was in it: the defaults go beside it, not over it.
        ExclusiveFileLock exclusive(lock);
        keepDamagedFile(path);
    }
    if (creator) creator(path);
    {
        SharedFileLock shared(lock);
        loadJsonFile(path, out);
    }
    if (report && report->code != 0) sendMsgToTeachBox(*report, true);
    return -1;
}

int writeJsonText(const char* path, const char* text)
{
    Json::Value value;
    parseJsonText(text ? text : "", value);
    writeJsonFile(path, value);
    return jsonMemberCount(value);
}

void findTextLine(const char* buffer, size_t length, int n, size_t* start, size_t* end)
{
    size_t lineStart = 0;
    int feeds = 0;
    // Offset just after the (n-1)-th line feed, or the length when there are fewer.
    while (feeds < n - 1) {
        const void* lf = lineStart < length ? std::memchr(buffer + lineStart, '\n', length - lineStart) : nullptr;
        if (!lf) {
            lineStart = length;
            break;
        }
        lineStart = static_cast<size_t>(static_cast<const char*>(lf) - buffer) + 1;
        ++feeds;
    }
    size_t lineEnd = length;
    if (lineStart < length) {
        const void* lf = std::memchr(buffer + lineStart, '\n', length - lineStart);
        if (lf) lineEnd = static_cast<size_t>(static_cast<const char*>(lf) - buffer) + 1;
    }
    if (start) *start = lineStart;
    if (end) *end = lineEnd;
}

namespace {

void printOpenFailure()
{
    std::printf("can not open the file with the filepath!\n");
    std::printf("please make sure the right filepath and format!\n");
}

}  // namespace

int replaceTextLine(const char* path, int n, const char* text)
{
    if (n <= 0 || !path) return -1;
    FILE* in = std::fopen(path, "rb");
    if (!in) {
        printOpenFailure();
        return -1;
    }
    std::string content;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) content.append(chunk, got);
    std::fclose(in);

    size_t start = 0;
    size_t end = 0;
    findTextLine(content.data(), content.size(), n, &start, &end);
    std::string rebuilt = content.substr(0, start);
    rebuilt += text ? text : "";
    rebuilt += "\r\n";
    rebuilt.append(content, end, std::string::npos);

    FILE* outFile = std::fopen(path, "wb");
    if (!outFile) return -1;
    std::fwrite(rebuilt.data(), 1, rebuilt.size(), outFile);
    std::fflush(outFile);
    std::fclose(outFile);
    return 0;
}

int appendTextToFile(const char* path, const char* text)
{
    FILE* file = path ? std::fopen(path, "r+b") : nullptr;
    if (!file) {
        printOpenFailure();
        return -1;
    }
    std::fseek(file, 0, SEEK_END);
    std::fputs(text ? text : "", file);
    std::fflush(file);
    std::fclose(file);
    return 0;
}

int readTextLine(const char* path, int n, char* buffer)
{
    if (n <= 0) return -1;
    if (buffer) buffer[0] = '\0';
    FILE* file = path ? std::fopen(path, "r") : nullptr;
    if (!file) return 0;
    char line[2048];
    bool complete = true;
    for (int i = 0; i < n; ++i) {
        std::memset(line, 0, sizeof line);
        if (!std::fgets(line, sizeof line, file)) {
            complete = false;
            break;
        }
    }
    std::fclose(file);
    if (!complete) return 0;
    size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
    if (buffer) std::memcpy(buffer, line, length + 1);
    return static_cast<int>(length);
}

long long getFileSize(const char* path)
{
    struct stat st;
    if (!path || ::stat(path, &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

}  // namespace jsonutil
