/*
 * Creates the default files for user and tool frames, global variables, global positions and
 * externally started programs. Each create function builds the whole JSON tree in memory and then
 * writes it once to the path it is given. The frame files are filled through resetUserFrame and
 * resetToolFrame, which can also put a single entry of a loaded file back to its defaults. Only
 * the external program file is also read here, into StartupStatus.
 */
#include "foundation/config/default_files.h"

#include <json/value.h>

#include <string>

#include "foundation/config/config_file_util.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"

namespace {

constexpr int FRAME_NUM = 10;
constexpr int VARIANT_NUM = 100;
constexpr int POSITION_NUM = 100;
constexpr int POSITION_VALUES = 14;
constexpr int EXTERN_STATUS_TEXT = 40;  // "外部启动程序"
constexpr const char* FIXED_FRAME_NOTE = "This cannot be modified.";

}  // namespace

void resetUserFrame(Json::Value& file, int index)
{
    // JsonCpp needs array indexes of 0 or more, so a negative one is ignored. An index past the
    // end grows the array, with null entries in the gap.
    if (index < 0) return;
    Json::Value entry;
    entry["note"] = "";
    for (const char* key : {"Calibration", "O", "X", "Y"}) entry[key] = jsonutil::jsonFilledArray(6, 0);
    entry["result"]["O"] = false;
    entry["result"]["X"] = false;
    entry["result"]["Y"] = false;
    // Replaces the whole entry, so members the old entry had beyond these are gone.
    file["User"]["data"][index] = entry;
}

void resetToolFrame(Json::Value& file, int index)
{
    if (index < 0) return;
    Json::Value entry;
    for (const char* key : {"x", "y", "z", "A", "B", "C"}) entry[key] = 0;
    entry["note"] = "";
    file["Tool"]["data"][index] = entry;
}

void createUsrFrameFile(const char* path)
{
    Json::Value root = jsonutil::configFileHeader("1.0.0");
    for (int i = 0; i < FRAME_NUM; ++i) resetUserFrame(root, i);
    // Set after the loop, because resetUserFrame writes an empty note into entry 0 as well.
    root["User"]["data"][0]["note"] = FIXED_FRAME_NOTE;
    root["User"]["curUserNum"] = 1;
    log_i("file", "创建用户坐标系配置文件(%s)", path);
    jsonutil::writeJsonFile(path, root);
}

void createToolFrameFile(const char* path)
{
    Json::Value root = jsonutil::configFileHeader("1.0.0");
    for (int i = 0; i < FRAME_NUM; ++i) resetToolFrame(root, i);
    root["Tool"]["data"][0]["note"] = FIXED_FRAME_NOTE;
    root["Tool"]["curToolNum"] = 0;
    log_i("file", "创建工具坐标系配置文件(%s)", path);
    jsonutil::writeJsonFile(path, root);
}

void createVariantFile(const char* path)
{
    Json::Value root = jsonutil::configFileHeader("1.0.4");
    Json::Value& types = root["varType"];
    for (int k = 0; k < VARIANT_NUM; ++k) {
        // The literals fix the JSON type of each list: boolean, integer, real.
        types[0]["varValue"][k] = false;
        types[1]["varValue"][k] = 0;
        types[2]["varValue"][k] = 0.0;
        for (int t = 0; t < 3; ++t) types[t]["varNote"][k] = "";
    }
    log_i("file", "创建全局数值变量配置文件。");
    jsonutil::writeJsonFile(path, root);
}

void createGPositionFile(const char* path)
{
    Json::Value root = jsonutil::configFileHeader("1.0.3");
    for (int n = 1; n <= POSITION_NUM; ++n) {
        // Builds a name with three digits: 7 gives G007 and 100 gives G100. POSITION_NUM must
        // therefore stay below 1000.
        const char name[] = {'G', static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                             static_cast<char>('0' + n % 10), '\0'};
        root["globalPosition"][name] = jsonutil::jsonFilledArray(POSITION_VALUES, 0);
    }
    log_i("file", "创建全局位置变量文件(%s)。", path);
    jsonutil::writeJsonFile(path, root);
}

void createExternProgramFile(const char* path)
{
    Json::Value root = jsonutil::configFileHeader("1.0.0");
    for (int i = 0; i < MAX_ROBOT_NUM; ++i)
        for (int k = 0; k < EXTERN_PROGRAM_NUM; ++k) root["externProgram"][i][k] = "";
    log_i("file", "创建外部启动程序文件。");
    jsonutil::writeJsonFile(path, root);
}

void readExternProgramFile()
{
    const std::string name = getStatusText(EXTERN_STATUS_TEXT);
    MessageRecord missing;
    missing.setMsgParam(MSG_CONFIG_FILE_CREATED, 0, 5);
    // The text is pattern and target at once, so setMsgParam must come first.
    formatMessage(missing.text, missing.text, name.c_str());
    MessageRecord bad;
    bad.setMsgParam(MSG_CONFIG_FILE_FORMAT_ERROR, 0, 5);
    formatMessage(bad.text, bad.text, name.c_str());

    Json::Value root;
    jsonutil::readOrCreateJsonFile(createExternProgramFile, EXTERN_PROGRAM_FILE_PATH, &missing, &bad, root);

    const Json::Value& table = jsonMember(root, "externProgram");
    StartupStatus& status = StartupStatus::get();
    // The table holds four robots whatever count is configured.
    const int robots = ControllerState::get().m_robotSum;
    // m_robotSum is filled by readControllerFile, so that has to run before this. Rows past the
    // count keep their earlier names.
    for (int i = 0; i < robots && i < MAX_ROBOT_NUM; ++i) {
        const Json::Value& row = jsonElement(table, i);
        for (int k = 0; k < EXTERN_PROGRAM_NUM; ++k) status.externProgramNames[i][k] = jsonString(jsonElement(row, k));
    }
}
