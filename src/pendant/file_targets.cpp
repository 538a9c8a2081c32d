// What the file channel's names mean: the catalogue of configuration and craft files, the
// target of an upload, the path of a download, the configuration version a file may carry.
#include <dirent.h>
#include <json/value.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/config/json_file.h"
#include "foundation/controller_state.h"
#include "foundation/io/file_util.h"
#include "foundation/log/elog.h"
#include "pendant/file_transfer.h"

namespace {

// One row of the catalogue; L stands for the robot letter, N for its number.
struct CatalogueRow {
    int category;  // -1: arc-tracking data (export only)
    const char* name;
    const char* path;
    bool perRobot;
    bool exported;  // false: offered for import only
    bool key;  // false: the name is its own path
};

const CatalogueRow kCatalogue[] = {
    {0, "controller.json", "config/controller.json", false, true, true},
    {1, "Robot_L.json", "config/Robot_L.json", true, true, true},
    {2, "userFrame_L.json", "config/userFrame_L.json", true, true, true},
    {3, "toolFrame_L.json", "config/toolFrame_L.json", true, true, true},
    {4, "global.json", "config/global.json", false, true, true},
    {4, "externProgram.json", "config/externProgram.json", false, true, true},
    {4, "modbusAddr.json", "config/modbusAddr.json", false, true, true},
    {4, "slaveTypeLib.json", "config/slaveTypeLib.json", false, false, true},
    {5, "variant.json", "variant/variant.json", false, true, true},
    {5, "position_RN.json", "variant/position_RN.json", true, true, true},
    {6, "RNpalletparameter.json", "craft/pallet/RNpalletparameter.json", true, true, true},
    {7, "weldcraft.json", "craft/weld/weldcraft.json", false, true, true},
    {7, "weavparameter.json", "craft/weld/weavparameter.json", false, true, true},
    {8, "vision.json", "craft/vision/vision.json", false, true, true},
    {9, "lasercut.json", "craft/lasercut/lasercut.json", false, true, true},
    {10, "lasertrack.json", "craft/seamtrack/lasertrack.json", false, true, true},
    {11, "arctrack.json", "craft/seamtrack/arctrack.json", false, true, true},
    {12, "touchsearch.json", "craft/seamtrack/touchsearch.json", false, true, true},
    {13, "conveytrack.json", "craft/conveytrack/conveytrack.json", false, true, true},
    {14, "msg_comm.json", "craft/msg_comm/msg_comm.json", false, true, true},
    {14, "remoteDataUpload.json", "config/remoteDataUpload.json", false, true, true},
    {15, "polish.json", "craft/polish/polish.json", false, true, true},
    {16, "RNspray.json", "craft/spray/RNspray.json", true, true, true},
    {17, "punch.json", "craft/punch/punch.json", false, true, true},
    {18, "userDefinedProfile.json", "userDefinedProfile.json", false, true, false},
};

const char* const kArcTrackFiles[ARC_TRACK_FILES] = {"current",  "lcurrent", "rcurrent",         "voltage",
                                                     "lvoltage", "rvoltage", "compenLateralLen", "compenVerticalLen"};

// The row's template for robot n: L becomes the letter, N the digit (the first of each only).
std::string forRobot(const std::string& text, int robot)
{
    std::string out = text;
    const size_t letter = out.find("_L.");
    if (letter != std::string::npos) out[letter + 1] = static_cast<char>('A' + robot - 1);
    const size_t digit = out.find("RN");
    if (digit != std::string::npos) out[digit + 1] = static_cast<char>('0' + robot);
    return out;
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool startsWith(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

std::string realPath(const std::string& path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

// Relative, not too long, no "..", no empty or NUL-bearing component.
bool plainRelative(const std::string& path)
{
    if (path.empty() || path.size() >= 1024 || path[0] == '/' || path.find('\0') != std::string::npos) return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == ".." || part.size() > NAME_MAX) return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

bool insideCwd(const std::string& real)
{
    const std::string root = realPath(".");
    return !root.empty() && !real.empty() && startsWith(real, root + "/");
}

// The relative path without "." parts ("./config//x" is refused by plainRelative first).
std::string withoutDots(const std::string& path)
{
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part != ".") out += (out.empty() ? "" : "/") + part;
        if (slash == std::string::npos) return out;
        start = slash + 1;
    }
}

// Files that reach the controller only through their own checks (the program, a package, the
// installed library, the package key) or that are a transfer's temporary file.
bool reservedTarget(const std::string& path)
{
    if (path == "zyl.out" || path == "zyl.outTmp" || startsWith(path, std::string(UPDATE_FOLDER) + "/") ||
        path == UPDATE_FOLDER || startsWith(path, "lib/") || endsWith(path, "Temp"))
        return true;
    const std::string key = filetrans::updatePublicKeyPath();
    return !key.empty() && realPath(key) == realPath(path) && !realPath(path).empty();
}

// Settings and craft files: what a name form lands on there is checked as a catalogue file.
bool settingsPath(const std::string& path)
{
    return startsWith(path, "config/") || startsWith(path, "craft/") || startsWith(path, "variant/");
}

bool isStaleTransferName(const std::string& name) { return name.size() > 4 && endsWith(name, "Temp"); }

// Depth-first below folder; links are never followed.
int removeStaleBelow(const std::string& folder, int depth)
{
    if (depth > 6) return 0;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return 0;
    std::vector<std::string> subfolders;
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = folder == "." ? std::string() : folder + "/";
        path += name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (folder != "." || (name != "backUp" && name != "log" && name != UPDATE_FOLDER))
                subfolders.push_back(path);
        } else if (S_ISREG(st.st_mode) && isStaleTransferName(name)) {
            stale.push_back(path);
        }
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& path : stale) {
        if (::unlink(path.c_str()) == 0) {
            log_i("fileTrans", "删除中断传输留下的临时文件<%s>", path.c_str());
            ++removed;
        }
    }
    for (const std::string& sub : subfolders) removed += removeStaleBelow(sub, depth + 1);
    return removed;
}

}  // namespace

void FileTransfer::refreshFileCatalogue()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (auto& list : m_exportLists) list.clear();
    for (auto& list : m_importLists) list.clear();
    for (auto& list : m_arcTrackLists) list.clear();
    const int robots = std::max(0, std::min(ControllerState::get().m_robotSum.load(), 4));
    for (const CatalogueRow& row : kCatalogue) {
        const int count = row.perRobot ? robots : 1;
        for (int r = 1; r <= count; ++r) {
            const std::string name = row.perRobot ? forRobot(row.name, r) : row.name;
            const std::string path = row.perRobot ? forRobot(row.path, r) : row.path;
            if (row.key) m_catalogue.emplace(name, path);
            const auto category = static_cast<size_t>(row.category);
            m_importLists[category].push_back(name);
            if (row.exported && exists(path)) m_exportLists[category].push_back(name);
        }
    }
    for (size_t i = 0; i < ARC_TRACK_FILES; ++i) {
        const std::string path = std::string("arcTrackData/") + kArcTrackFiles[i];
        m_catalogue.emplace(kArcTrackFiles[i], path);
        if (exists(path)) m_arcTrackLists[i].push_back(kArcTrackFiles[i]);
    }
}

void FileTransfer::getFileList(std::vector<std::string>& out, bool isExport)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    refreshFileCatalogue();
    for (const auto& list : isExport ? m_exportLists : m_importLists) out.insert(out.end(), list.begin(), list.end());
    if (isExport) {
        for (const auto& list : m_arcTrackLists) out.insert(out.end(), list.begin(), list.end());
    }
}

std::string FileTransfer::cataloguePath(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto found = m_catalogue.find(name);
    return found == m_catalogue.end() ? std::string() : found->second;
}

namespace filetrans {

bool readableInside(const std::string& path)
{
    if (!plainRelative(path)) return false;
    const std::string real = realPath(path);
    struct stat st {};
    return insideCwd(real) && ::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool writableInside(const std::string& path)
{
    if (!plainRelative(path)) return false;
    const size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string realParent = realPath(parent);
    if (realParent.empty() || (realParent != realPath(".") && !insideCwd(realParent))) return false;
    // The target itself and its temporary file: absent, or regular files (never links).
    for (const std::string& p : {path, path + "Temp"}) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
    }
    return true;
}

UploadTarget uploadTarget(const std::map<std::string, std::string>& catalogue, const std::string& name)
{
    UploadTarget t;
    if (hasControlCharacter(name)) return t;
    const auto key = catalogue.find(name);
    if (key != catalogue.end()) {
        t.path = key->second;
        t.checkVersion = true;
    } else if (name.size() > 8 && startsWith(name, "eni-") && endsWith(name, ".xml")) {
        t.path = "eni/" + name;
    } else if (name.find("pre_camera_") != std::string::npos && endsWith(name, ".json")) {
        t.path = "preset/camera/" + name;
    } else if (name == "zyl.out") {
        t.path = "zyl.outTmp";
        t.program = true;
    } else if (name == "libmodbus.so") {
        // A library comes with an update package only; a bare one would replace system code
        // that nothing has checked.
        return t;
    } else if (name == "zyl.tar.gz") {
        t.path = std::string(UPDATE_FOLDER) + "/zyl.tar.gz";
        t.package = true;
    } else if (startsWith(name, "pre_servo_") && endsWith(name, ".json")) {
        t.path = "preset/servo/" + name;
        t.checkVersion = true;
    } else {
        if (!plainRelative(name)) return t;
        t.path = withoutDots(name);
        if (t.path.empty() || reservedTarget(t.path)) {
            t.path.clear();
            return t;
        }
        // Whatever name form reaches a settings or craft file, it is checked as one.
        bool catalogued = false;
        for (const auto& entry : catalogue) catalogued = catalogued || entry.second == t.path;
        t.checkVersion = catalogued || (settingsPath(t.path) && endsWith(t.path, ".json"));
    }
    // The package's folder is made afresh by the upload; every other target must stay inside.
    if (!t.package && !writableInside(t.path)) t.path.clear();
    return t;
}

std::string supportedVersion(const std::string& target)
{
    auto has = [&](const char* part) { return target.find(part) != std::string::npos; };
    if (target == "config/controller.json") return "2.1.8";
    if (has("config/Robot_")) return "2.4.6";
    if (target == "config/global.json") return "2.3.0";
    if (target == "config/externProgram.json" || target == "config/remoteDataUpload.json") return "1.0.0";
    if (target == "variant/variant.json") return "1.0.4";
    if (has("variant/position_R")) return "1.0.3";
    if (has("palletparameter.json")) return "1.0.7";
    if (target == "craft/weld/weldcraft.json") return "1.1.1";
    if (target == "craft/weld/weavparameter.json") return "1.0.3";
    if (target == "craft/vision/vision.json" || has("preset/camera/pre_camera_")) return "1.1.0";
    if (has("preset/servo/pre_servo_")) return "1.0.2";
    if (target == "craft/lasercut/lasercut.json") return "1.0.0";
    if (target == "craft/seamtrack/lasertrack.json") return "1.0.8";
    if (target == "craft/seamtrack/arctrack.json" || target == "craft/seamtrack/touchsearch.json") return "1.0.2";
    if (target == "craft/conveytrack/conveytrack.json") return "1.0.5";
    if (target == "craft/msg_comm/msg_comm.json") return "1.0.3";
    if (target == "craft/polish/polish.json") return "1.0.5";
    if (has("spray.json")) return "1.0.0";
    if (has("preset/servo/")) return "1.0.2";
    if (target == "craft/punch/punch.json") return "1.0.1";
    if (target == "config/modbusAddr.json") return "1.0.5";
    return "1.0.0";
}

namespace {
// "a.b.c" as numbers, missing parts 0; false for an empty text or one that is no dotted number.
bool versionNumbers(const std::string& text, std::vector<long>& out)
{
    out.clear();
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos) return false;
        out.push_back(std::strtol(part.c_str(), nullptr, 10));
        if (dot == std::string::npos) return out.size() <= 8;
        start = dot + 1;
    }
}
}  // namespace

bool versionAccepted(const std::string& target, const Json::Value& version)
{
    std::vector<long> numbers;
    return version.isString() && versionNumbers(version.asString(), numbers) &&
           compareVersion(supportedVersion(target), version.asString());
}

bool programVersionLower(const std::string& version, const std::string& running)
{
    std::vector<long> v;
    std::vector<long> r;
    if (!versionNumbers(running, r)) return false;
    if (!versionNumbers(version, v)) return true;
    const size_t n = std::max(v.size(), r.size());
    v.resize(n, 0);
    r.resize(n, 0);
    return v < r;
}

int removeStaleTransferFiles()
{
    int removed = removeStaleBelow(".", 0);
    struct stat st {};
    if (::lstat("zyl.outTmp", &st) == 0 && S_ISREG(st.st_mode) && ::unlink("zyl.outTmp") == 0) ++removed;
    if (::lstat(UPDATE_FOLDER, &st) == 0) {
        fileutil::removeDirectoy(UPDATE_FOLDER);
        log_i("fileTrans", "删除升级临时文件夹<%s>", UPDATE_FOLDER);
        ++removed;
    }
    return removed;
}

bool isTransferTemporary(const std::string& name)
{
    return isStaleTransferName(name) || jsonutil::isSaveTempName(name) || (!name.empty() && name[0] == '.');
}

std::string updatePublicKeyPath()
{
    Json::Value doc;
    if (jsonutil::readJsonFile("config/controller.json", doc) < 0 || !doc.isObject()) return std::string();
    const Json::Value& update = doc["softwareUpdate"];
    if (!update.isObject() || !update["publicKey"].isString()) return std::string();
    return update["publicKey"].asString();
}

bool compareVersion(const std::string& supported, const std::string& file)
{
    auto at = [](const std::string& text, size_t i) { return i < text.size() ? text[i] : '\0'; };
    const std::string& s = supported;
    const std::string& f = file;
    // Other separators: another numbering, not comparable.
    if (at(f, 1) != at(s, 1) || at(f, 3) != at(s, 3)) return true;
    if (at(f, 0) > at(s, 0)) return false;
    if (at(f, 0) == at(s, 0) && at(f, 2) > at(s, 2)) return false;
    if (at(f, 0) == at(s, 0) && at(f, 2) == at(s, 2) && at(f, 4) > at(s, 4)) return false;
    return true;
}

}  // namespace filetrans
