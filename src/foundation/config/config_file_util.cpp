/*
 * Gives new configuration files a common header, tests a loaded file's version text for an exact
 * match, and prepares the messages reported about such files.
 */
#include "foundation/config/config_file_util.h"

#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"

namespace jsonutil {

Json::Value configFileHeader(const char* version)
{
    Json::Value root(Json::objectValue);
    root["controllerID"] = controllerId();
    root["version"] = version;
    return root;
}

bool hasConfigVersion(const Json::Value& root, const char* version)
{
    return jsonString(jsonMember(root, "version")) == version;
}

Json::Value jsonFilledArray(int count, const Json::Value& value)
{
    Json::Value array(Json::arrayValue);
    for (int i = 0; i < count; ++i) array.append(value);
    return array;
}

MessageRecord configFileRecord(int code, int group, int statusText)
{
    MessageRecord record;
    record.setMsgParam(code, 0, group);
    // The record's text is both the pattern and the target here, so setMsgParam has to run first
    // to put the pattern there.
    formatMessage(record.text, record.text, getStatusText(statusText).c_str());
    return record;
}

}  // namespace jsonutil
