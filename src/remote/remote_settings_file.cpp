/*
 * Reads and writes the JSON file at GLOBAL_FILE_PATH through the jsonutil helpers and reduces
 * their result codes to a bool.
 */
#include "remote/remote_settings_file.h"

#include <json/value.h>

#include "foundation/config/config_file_util.h"
#include "foundation/config/global_file.h"
#include "foundation/config/json_file.h"
#include "foundation/messages/message_record.h"

namespace {
constexpr int MSG_FILE_CREATED = 0x4001;
constexpr int MSG_FILE_FORMAT_ERROR = 0x4002;
constexpr int GLOBAL_FILE_GROUP = 2;
constexpr int GLOBAL_STATUS_TEXT = 16;
}  // namespace

bool readGlobalSettings(Json::Value& out, bool withMessages)
{
    // Both records stay default-constructed when withMessages is false, yet their addresses are
    // still passed.
    MessageRecord missing, bad;
    if (withMessages) {
        missing = jsonutil::configFileRecord(MSG_FILE_CREATED, GLOBAL_FILE_GROUP, GLOBAL_STATUS_TEXT);
        bad = jsonutil::configFileRecord(MSG_FILE_FORMAT_ERROR, GLOBAL_FILE_GROUP, GLOBAL_STATUS_TEXT);
    }
    out = Json::Value();
    const int n = jsonutil::readOrCreateJsonFile(createGlobalFile, GLOBAL_FILE_PATH, &missing, &bad, out);
    // Whatever the helper left in out, the caller gets an object and can look up members by name.
    if (!out.isObject()) out = Json::Value(Json::objectValue);
    return n >= 0;
}

bool writeGlobalSettings(const Json::Value& root) { return jsonutil::writeJsonFile(GLOBAL_FILE_PATH, root) >= 0; }
