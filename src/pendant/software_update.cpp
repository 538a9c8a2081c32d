// The update package: a gzip-compressed tar whose top level may hold updateInfo.json (the
// digest and version of the program that follows) and libmodbus.so. The archive is read here,
// member by member, without a shell: every member is listed before anything is written, and
// only the two known names are taken, as regular files, into the update folder. Nothing in the
// package carries a signature; the program's digest comes from the package itself.
#include <sys/stat.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <json/value.h>

#include "foundation/config/json_file.h"
#include "foundation/io/file_util.h"
#include "foundation/log/elog.h"
#include "pendant/file_transfer.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace {

constexpr size_t kBlock = 512;
constexpr long long kMaxMemberBytes = 64LL * 1024 * 1024;
const char* const kTakenMembers[] = {"updateInfo.json", "libmodbus.so"};

struct Member {
    std::string name;
    char type = '0';
    long long size = 0;
    std::string data;  // only for the members taken
};

long long octal(const char* field, size_t length)
{
    long long value = 0;
    for (size_t i = 0; i < length && field[i] != '\0' && field[i] != ' '; ++i) {
        if (field[i] < '0' || field[i] > '7') return -1;
        value = value * 8 + (field[i] - '0');
    }
    return value;
}

bool headerChecksumOk(const unsigned char* block)
{
    long long sum = 0;
    for (size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : block[i];
    return octal(reinterpret_cast<const char*>(block) + 148, 8) == sum;
}

bool readAll(gzFile file, void* out, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const int n = gzread(file, static_cast<char*>(out) + done, static_cast<unsigned>(length - done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// "./x" and "x" are the same top-level name; false for a name that climbs or is absolute.
bool normalised(std::string& name)
{
    while (name.compare(0, 2, "./") == 0) name.erase(0, 2);
    if (name.empty() || name == ".") return true;
    if (name[0] == '/') return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        if (name.substr(start, slash == std::string::npos ? std::string::npos : slash - start) == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

bool taken(const Member& m)
{
    if (m.type != '0' && m.type != '\0') return false;
    for (const char* name : kTakenMembers)
        if (m.name == name) return true;
    return false;
}

// Every member of the archive; false when it is no gzip tar, is cut short or has a member
// that would leave the folder (absolute, "..", or a link pointing so).
bool listArchive(const std::string& path, std::vector<Member>& members)
{
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    bool ok = true;
    std::array<unsigned char, kBlock> block{};
    bool first = true;
    for (;;) {
        if (!readAll(file, block.data(), kBlock)) {
            ok = !first;  // an archive ends with zero blocks, but a short end is tolerated
            break;
        }
        if (first && gzdirect(file) != 0) {
            ok = false;  // not gzip-compressed
            break;
        }
        first = false;
        bool zero = true;
        for (unsigned char c : block) zero = zero && c == 0;
        if (zero) break;
        if (!headerChecksumOk(block.data())) {
            ok = false;
            break;
        }
        Member m;
        const char* h = reinterpret_cast<const char*>(block.data());
        std::string name(h, strnlen(h, 100));
        const std::string prefix(h + 345, strnlen(h + 345, 155));
        if (std::memcmp(h + 257, "ustar", 5) == 0 && !prefix.empty()) name.insert(0, prefix + "/");
        m.name = name;
        m.type = h[156];
        m.size = octal(h + 124, 12);
        const std::string linkTarget(h + 157, strnlen(h + 157, 100));
        std::string linkCopy = linkTarget;
        if (m.size < 0 || !normalised(m.name) || ((m.type == '1' || m.type == '2') && !normalised(linkCopy))) {
            ok = false;
            break;
        }
        const long long padded = (m.size + static_cast<long long>(kBlock) - 1) / static_cast<long long>(kBlock) *
                                 static_cast<long long>(kBlock);
        if (taken(m)) {
            if (m.size > kMaxMemberBytes) {
                ok = false;
                break;
            }
            std::string data(static_cast<size_t>(padded), '\0');
            if (padded > 0 && !readAll(file, &data[0], data.size())) {
                ok = false;
                break;
            }
            data.resize(static_cast<size_t>(m.size));
            m.data = std::move(data);
        } else if (padded > 0 && gzseek(file, static_cast<z_off_t>(padded), SEEK_CUR) < 0) {
            ok = false;
            break;
        }
        members.push_back(std::move(m));
    }
    gzclose(file);
    return ok;
}

}  // namespace

namespace filetrans {

bool processedTargz(const std::string& packagePath)
{
    std::vector<Member> members;
    if (!listArchive(packagePath, members)) {
        log_e("fileTrans", "升级包<%s>不是有效的gzip压缩tar文件或含有越界成员", packagePath.c_str());
        return false;
    }
    const std::string folder = UPDATE_FOLDER;
    for (const Member& m : members) {
        if (!taken(m)) continue;
        if (!sys::replaceFile(folder + "/" + m.name, m.data, 0644)) return false;
    }
    const std::string library = folder + "/libmodbus.so";
    struct stat st {};
    if (::lstat(library.c_str(), &st) == 0) {
        log_i("fileTrans", "传输的压缩包文件发现%s文件", library.c_str());
        std::string data;
        for (const Member& m : members)
            if (m.name == "libmodbus.so" && taken(m)) data = m.data;
        if (!sys::replaceFile(sys::paths().libDir + "/libmodbus.so.5", data, 0644)) {
            log_e("fileTrans", "安装%s失败", (sys::paths().libDir + "/libmodbus.so.5").c_str());
            return false;
        }
    }
    Json::Value info;
    if (jsonutil::readJsonFile((folder + "/updateInfo.json").c_str(), info) > 0 && info.isObject()) {
        const std::string md5 = info["zylMD5"].isString() ? info["zylMD5"].asString() : std::string();
        const std::string version =
            info["zylSyncVersion"].isString() ? info["zylSyncVersion"].asString() : std::string();
        announceUpdate(info["zylMD5"].isString() ? &md5 : nullptr,
                       info["zylSyncVersion"].isString() ? &version : nullptr);
    }
    fileutil::removeDirectoy(folder);
    return true;
}

}  // namespace filetrans
