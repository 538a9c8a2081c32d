// The update package: a gzip-compressed tar whose top level may hold updateInfo.json (the
// digest and version of the program that follows) and libmodbus.so. The archive is read here,
// member by member, without a shell: every member is listed before anything is written, and
// only the two known names are taken, as regular files, into the update folder. Where the
// controller's configuration names a public key, each of the two carries a detached signature
// beside it in the package, and the program's digest is thus vouched for by the key.
#include <openssl/evp.h>
#include <openssl/pem.h>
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
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "pendant/file_transfer.h"
#include "platform/atomic_file.h"

namespace {

constexpr size_t kBlock = 512;
constexpr long long kMaxMemberBytes = 64LL * 1024 * 1024;
const char* const kTakenMembers[] = {"updateInfo.json", "libmodbus.so", "updateInfo.json.sig", "libmodbus.so.sig"};
const char* const kSignedMembers[] = {"updateInfo.json", "libmodbus.so"};
constexpr long long kMaxSignatureBytes = 16 * 1024;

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

void refusePackage(const char* why)
{
    MessageRecord record(MSG_UPDATE_PACKAGE_REFUSED, 0);
    formatMessage(record.text, record.text, why);
    sendMsgToTeachBox(record, false);
    ilog_msg("fileTrans", record);
}

const Member* memberNamed(const std::vector<Member>& members, const std::string& name)
{
    for (const Member& m : members)
        if (m.name == name && (m.type == '0' || m.type == '\0')) return &m;
    return nullptr;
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

bool signatureValid(const std::string& keyPath, const std::string& data, const std::string& signature)
{
    FILE* file = std::fopen(keyPath.c_str(), "re");
    if (file == nullptr) return false;
    EVP_PKEY* key = PEM_read_PUBKEY(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (key == nullptr) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 hashes inside the signature scheme; RSA and EC keys sign a SHA-256 digest.
    const EVP_MD* md = EVP_PKEY_id(key) == EVP_PKEY_ED25519 ? nullptr : EVP_sha256();
    const bool ok = ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, key) == 1 &&
                    EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

bool processedTargz(const std::string& packagePath)
{
    std::vector<Member> members;
    if (!listArchive(packagePath, members)) {
        log_e("fileTrans", "升级包<%s>不是有效的gzip压缩tar文件或含有越界成员", packagePath.c_str());
        refusePackage("tar.gz");
        return false;
    }
    // One member of each taken name: a second would be written over the one checked.
    for (const char* name : kTakenMembers) {
        int count = 0;
        for (const Member& m : members) count += m.name == name ? 1 : 0;
        if (count > 1) {
            log_e("fileTrans", "升级包<%s>含有重复的%s,拒绝升级", packagePath.c_str(), name);
            refusePackage(name);
            return false;
        }
    }
    const std::string key = updatePublicKeyPath();
    if (!key.empty()) {
        // Every member that takes effect has its signature; the digest file is required.
        if (memberNamed(members, "updateInfo.json") == nullptr) {
            log_e("fileTrans", "升级包<%s>缺少updateInfo.json,拒绝升级", packagePath.c_str());
            refusePackage("updateInfo.json");
            return false;
        }
        for (const char* name : kSignedMembers) {
            const Member* m = memberNamed(members, name);
            if (m == nullptr) continue;
            const Member* sig = memberNamed(members, std::string(name) + ".sig");
            if (sig == nullptr || sig->size > kMaxSignatureBytes || !signatureValid(key, m->data, sig->data)) {
                log_e("fileTrans", "升级包<%s>的%s签名缺失或不正确(公钥%s),拒绝升级", packagePath.c_str(), name,
                      key.c_str());
                refusePackage(name);
                return false;
            }
        }
        log_i("fileTrans", "升级包<%s>签名验证通过", packagePath.c_str());
    }
    const std::string folder = UPDATE_FOLDER;
    for (const Member& m : members) {
        if (!taken(m)) continue;
        if (!sys::replaceFile(folder + "/" + m.name, m.data, 0644)) {
            refusePackage(m.name.c_str());
            return false;
        }
    }
    const std::string library = folder + "/libmodbus.so";
    struct stat st {};
    if (::lstat(library.c_str(), &st) == 0) {
        log_i("fileTrans", "传输的压缩包文件发现%s文件", library.c_str());
        std::string data;
        for (const Member& m : members)
            if (m.name == "libmodbus.so" && taken(m)) data = m.data;
        // Into the controller's own folder, never the system's.
        const std::string installed = UPDATE_LIBRARY_PATH;
        (void)::mkdir(installed.substr(0, installed.rfind('/')).c_str(), 0755);
        if (!sys::replaceFile(installed, data, 0644)) {
            log_e("fileTrans", "安装%s失败", installed.c_str());
            refusePackage("libmodbus.so");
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
