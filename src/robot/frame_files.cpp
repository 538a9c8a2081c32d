/*
 * Moves a robot's frames between memory and JSON files held by the configuration-file cache.
 * setFilePath has to come first, because reads and writes use the file name and cache ID it
 * stores. Reads convert cached entries to FrameValues and put them in m_frames; writes go from the
 * caller's values straight into the cached JSON. User and tool frames share this code, and the
 * Layout given at construction supplies the section name, texts and conversions in which they
 * differ.
 */
#include "robot/frame_files.h"

#include <json/value.h>

#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/config_file_util.h"
#include "foundation/config/default_files.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"
#include "kinematics/joint_vector.h"

// The log texts are printf formats that take the file name. entryValues and setEntryValues must
// mirror each other, or a frame would change on its way through the file.
struct UserFrameVector::Layout {
    const char* section;  // "User" / "Tool"
    const char* readAllLog;
    const char* readFailLog;
    int statusText;  // display name of the file kind, formatted with the robot number
    jsonutil::JsonFileCreator creator;
    void (*resetEntry)(Json::Value& file, int index);
    FrameValues (*entryValues)(const Json::Value& entry);
    void (*setEntryValues)(Json::Value& entry, const FrameValues& values);
};

namespace {

FrameValues userEntryValues(const Json::Value& entry)
{
    const Json::Value& c = jsonMember(entry, "Calibration");
    return {jsonDouble(jsonElement(c, 0)), jsonDouble(jsonElement(c, 1)), jsonDouble(jsonElement(c, 2)),
            jsonDouble(jsonElement(c, 3)), jsonDouble(jsonElement(c, 4)), jsonDouble(jsonElement(c, 5))};
}

// Fills the positions userEntryValues reads, in the same order; other members of the entry stay as
// they are.
void setUserEntryValues(Json::Value& entry, const FrameValues& v)
{
    Json::Value& c = entry["Calibration"];
    c[0] = v.x;
    c[1] = v.y;
    c[2] = v.z;
    c[3] = v.A;
    c[4] = v.B;
    c[5] = v.C;
}

FrameValues toolEntryValues(const Json::Value& entry)
{
    return {jsonDouble(jsonMember(entry, "x")), jsonDouble(jsonMember(entry, "y")), jsonDouble(jsonMember(entry, "z")),
            jsonDouble(jsonMember(entry, "A")), jsonDouble(jsonMember(entry, "B")), jsonDouble(jsonMember(entry, "C"))};
}

void setToolEntryValues(Json::Value& entry, const FrameValues& v)
{
    entry["x"] = v.x;
    entry["y"] = v.y;
    entry["z"] = v.z;
    entry["A"] = v.A;
    entry["B"] = v.B;
    entry["C"] = v.C;
}

bool validIndex(int index) { return index >= 0 && index < FRAME_COUNT; }

std::string directoryPath(const std::string& fileName) { return "config/" + fileName; }

// Robot number from the letter in front of ".json"; 0 when the name carries none.
int robotNumberOf(const std::string& fileName)
{
    // Six is the letter plus the five characters of ".json": in "toolC.json" (10 characters)
    // position 4 holds 'C', which gives 3.
    if (fileName.size() < 6) return 0;
    const char letter = fileName[fileName.size() - 6];
    return letter >= 'A' && letter <= 'D' ? letter - 'A' + 1 : 0;
}

}  // namespace

// Frame vectors keep a reference to one of these objects, so both need static lifetime.
struct FrameLayouts {
    static const UserFrameVector::Layout user;
    static const UserFrameVector::Layout tool;
};

const UserFrameVector::Layout FrameLayouts::user = {"User",
                                                    "读取文件%s中的所有用户坐标系",
                                                    "读取用户坐标系文件%s失败",
                                                    61,
                                                    createUsrFrameFile,
                                                    resetUserFrame,
                                                    userEntryValues,
                                                    setUserEntryValues};
const UserFrameVector::Layout FrameLayouts::tool = {
    "Tool",          "读取文件%s中的所有坐标系", "读取工具坐标系文件%s失败", 62, createToolFrameFile, resetToolFrame,
    toolEntryValues, setToolEntryValues};

UserFrameVector::UserFrameVector() : UserFrameVector(FrameLayouts::user) {}

// The index checks compare with FRAME_COUNT and not with the vector's size, so m_frames must keep
// the full length it gets here.
UserFrameVector::UserFrameVector(const Layout& layout) : m_frames(FRAME_COUNT), m_layout(layout) {}

UserFrameVector::~UserFrameVector() = default;

void UserFrameVector::setFilePath(const std::string& path)
{
    m_fileID = CfgFileBuff::getInstance()->getFileID(path);
    // Only the name after the last slash is kept; later accesses put "config/" in front of it
    // again, so the path must name a file in that directory.
    const size_t slash = path.rfind('/');
    m_fileName = slash == std::string::npos ? path : path.substr(slash + 1);
}

FrameValues UserFrameVector::getFrame(int index) const { return validIndex(index) ? m_frames[index] : FrameValues(); }

void UserFrameVector::setFrame(int index, const FrameValues& values)
{
    if (validIndex(index)) m_frames[index] = values;
}

void UserFrameVector::setFrameValue(int index, int component, double value)
{
    if (!validIndex(index)) return;
    FrameValues& f = m_frames[index];
    // component counts 0 to 5 in this order, so 3 sets A; other values are ignored.
    double* fields[] = {&f.x, &f.y, &f.z, &f.A, &f.B, &f.C};
    if (component >= 0 && component < 6) *fields[component] = value;
}

void UserFrameVector::readFrames() { readAll(); }
FrameValues UserFrameVector::readOneFrame(int index) { return readOne(index); }
void UserFrameVector::writeFrame(int index, const FrameValues& values, int saveDelayMs)
{
    write(index, values, saveDelayMs);
}

void UserFrameVector::readAll()
{
    log_i("frame", m_layout.readAllLog, m_fileName.c_str());
    CfgFileBuff* cache = CfgFileBuff::getInstance();
    const std::string path = directoryPath(m_fileName);
    // Without an ID the file is read or created first and then registered again. The value in
    // created is not used, since the frames are read through the cache below.
    if (m_fileID == 0) {
        Json::Value created;
        jsonutil::readOrCreateJsonFile(m_layout.creator, path.c_str(), nullptr, nullptr, created);
        m_fileID = cache->getFileID(path);
    }
    Json::Value file;
    const bool read = m_fileID != 0 && cache->readFileValue(path, m_fileID, file) == 1;
    if (!read || !jsonutil::hasConfigVersion(file, FRAME_FILE_VERSION)) {
        // Deleting the file would lose every taught frame: the operator decides what to do.
        log_e("frame", m_layout.readFailLog, m_fileName.c_str());
        // name becomes the file kind with the robot number and goes into the message text; read
        // tells a wrong version from a file that could not be read.
        std::string name;
        formatMessage(name, getStatusText(m_layout.statusText), robotNumberOf(m_fileName));
        MessageRecord record;
        record.setMsgParam(read ? MSG_CONFIG_VERSION_MISMATCH : MSG_CONFIG_FILE_FORMAT_ERROR, 0, 1);
        formatMessage(record.text, record.text, name.c_str());
        sendMsgToTeachBox(record, true);
        return;
    }
    const Json::Value& data = jsonMember(jsonMember(file, m_layout.section), "data");
    // A section that is missing or has the wrong shape counts as empty and leaves memory
    // unchanged.
    const int n = data.isArray() ? static_cast<int>(data.size()) : 0;
    // Entry 0 is skipped. With n = 4, entries 1 to 3 go to m_frames[0] to m_frames[2], and the
    // frames after them keep their old values.
    for (int k = 1; k <= n - 1 && k <= FRAME_COUNT; ++k) m_frames[k - 1] = m_layout.entryValues(data[k]);
}

// Refreshes the frame in memory and returns it. A bad index or a failed read returns zeros without
// touching memory; an entry that is no object returns what memory held.
FrameValues UserFrameVector::readOne(int index)
{
    log_i("frame", "读取文件%s中的坐标系%d", m_fileName.c_str(), index + 1);
    if (!validIndex(index)) return FrameValues();
    Json::Value file;
    if (CfgFileBuff::getInstance()->readFileValue(directoryPath(m_fileName), m_fileID, file) != 1) {
        log_e("frame", m_layout.readFailLog, m_fileName.c_str());
        return FrameValues();
    }
    const Json::Value& entry = jsonElement(jsonMember(jsonMember(file, m_layout.section), "data"), index + 1);
    if (entry.isObject()) m_frames[index] = m_layout.entryValues(entry);
    return m_frames[index];
}

void UserFrameVector::write(int index, const FrameValues& values, int saveDelayMs)
{
    if (!validIndex(index)) return;
    CfgFileBuff* cache = CfgFileBuff::getInstance();
    const std::string path = directoryPath(m_fileName);
    // The edits below are made in place through this reference; rwFileWrite is later given no
    // data, only path, ID and delay.
    Json::Value& file = cache->rwFileRead(path, m_fileID);
    try {
        // A short array is first extended with reset entries. For index 4 the target is entry 5,
        // so 6 elements are needed; with 3 present, entries 3, 4 and 5 are added. The loop relies
        // on resetEntry lengthening the array at the index it is given.
        Json::Value& data = file[m_layout.section]["data"];
        while (static_cast<int>(data.size()) < index + 2) m_layout.resetEntry(file, static_cast<int>(data.size()));
        m_layout.setEntryValues(data[index + 1], values);
    } catch (const Json::Exception& e) {
        // A hand-edited file of the wrong shape: keep it as it is rather than crash.
        log_e("frame", "写入坐标系文件%s失败(%s)", m_fileName.c_str(), e.what());
    }
    // Stands outside the try block, so it follows rwFileRead even when the edit threw.
    cache->rwFileWrite(path, m_fileID, saveDelayMs);
}

void UserFrameVector::copyFrameValues(FrameValues& destination, const FrameValues& source) { destination = source; }

void UserFrameVector::vectorToFrameValues(FrameValues& destination, const JointVector& source)
{
    double* fields[] = {&destination.x, &destination.y, &destination.z, &destination.A, &destination.B, &destination.C};
    // A source with fewer than six values leaves zeros in the rest; values past the sixth are
    // ignored.
    for (int k = 0; k < 6; ++k) *fields[k] = k < source.size() ? source[k] : 0.0;
}

ToolFrameVector::ToolFrameVector() : UserFrameVector(FrameLayouts::tool) {}
ToolFrameVector::~ToolFrameVector() = default;

void ToolFrameVector::readFrames() { readAll(); }
FrameValues ToolFrameVector::readOneFrame(int index) { return readOne(index); }
void ToolFrameVector::writeFrame(int index, const FrameValues& values, int saveDelayMs)
{
    write(index, values, saveDelayMs);
}
