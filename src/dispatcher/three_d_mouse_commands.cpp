// The pendant's 3D-mouse page: settings, zero calibration, axis tagging, leaving the page.
#include <json/value.h>

#include <climits>

#include "dispatcher/cmd_parsing.h"
#include "foundation/config/controller_file.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "remote/three_d_mouse.h"

namespace {

constexpr int MSG_CONFIG_FILE_RW_FAILED = 0x4111;
constexpr int MSG_ZERO_SET = 0x432F;
constexpr int MSG_ZERO_FAILED = 0x4330;

// Dropping the old tree first keeps members left by an earlier read from passing for file content.
// Content that parses but is an array or a bare value counts as a failed read too, because the
// callers look members up by name.
bool readFreshControllerFile(Dispatcher& d)
{
    d.fileJson = Json::Value();
    return jsonutil::readJsonFile(CONTROLLER_FILE_PATH, d.fileJson) >= 0 && d.fileJson.isObject();
}

bool inRange(const Json::Value& v, int lo, int hi)
{
    int n = 0;
    return jsonToInt(v, n, lo, hi);
}

// A null ABC or mouseSen passes unchecked, so a request may carry just one of them. Of mouseSen
// only the first four elements are checked: [1,2,3] is refused, while a fifth element of whatever
// type does not matter.
void saveSettings(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    const Json::Value& abc = jsonMember(d.requestJson, "ABC");
    const Json::Value& sen = jsonMember(d.requestJson, "mouseSen");
    bool senOk = sen.isNull() || (sen.isArray() && sen.size() >= 4);
    for (Json::ArrayIndex i = 0; senOk && !sen.isNull() && i < 4; ++i) senOk = sen[i].isNumeric();
    if ((!abc.isNull() && !inRange(abc, 0, THREE_D_MOUSE_MAX_ABC)) || !senOk) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    // saveParams gets the file's tree along with the request, so the tree has to be current. A
    // failed read ends here, before the mouse is touched or initialised again.
    if (!readFreshControllerFile(d)) {
        d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
        return;
    }
    if (ThreeDMouse* mouse = threeDMouse()) mouse->saveParams(d.requestJson, d.fileJson);
    initThreeDMouse();
}

void readSettings(Dispatcher& d)
{
    if (!readFreshControllerFile(d)) {
        d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
        return;
    }
    const Json::Value& m = jsonMember(d.fileJson, "3DMouse");
    d.replyJson["enable"] = jsonMember(m, "enable");
    d.replyJson["ABC"] = jsonMember(m, "ABC");
    // The reply carries exactly four elements, however many the file's array holds.
    Json::Value sen(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < 4; ++i) sen.append(jsonElement(jsonMember(m, "mouseSen"), i));
    d.replyJson["mouseSen"] = sen;
    d.sendReply(0x7303);
}

void zeroCalibration(Dispatcher& d)
{
    ThreeDMouse* mouse = threeDMouse();
    // Without a mouse object the result is -1, and since only 1 counts as success the pendant gets
    // MSG_ZERO_FAILED instead of silence.
    const int result = mouse ? mouse->zeroCalibrate() : -1;
    d.sendMsg(result == 1 ? MSG_ZERO_SET : MSG_ZERO_FAILED, 0);
}

void readZeroTagged(Dispatcher& d)
{
    if (!readFreshControllerFile(d)) {
        d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
        return;
    }
    d.replyJson["zeroTagged"] = jsonMember(jsonMember(d.fileJson, "3DMouse"), "zeroTagged");
    d.sendReply(0x7306);
}

void tagAxis(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    // An axis no channel can be tagged with fails the tagging run, which replies so.
    if (!inRange(jsonMember(d.requestJson, "axis"), INT_MIN, INT_MAX)) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    if (ThreeDMouse* mouse = threeDMouse()) mouse->tagAxis(d.requestJson);
}

void readTagFlags(Dispatcher& d)
{
    if (!readFreshControllerFile(d)) return;
    const Json::Value& m = jsonMember(d.fileJson, "3DMouse");
    // A stored value is reduced to 0 or 1, so a 5 in the file is answered as 1.
    for (const char* key : {"xTagged", "yTagged", "zTagged"})
        d.replyJson[key] = jsonInt(jsonMember(m, key)) != 0 ? 1 : 0;
    d.sendReply(0x7309);
}

void pageBack(Dispatcher& d)
{
    if (!d.parseRequest()) {
        d.parseState = PARSE_OK;  // nothing at all for a payload that is no JSON
        return;
    }
    if (ThreeDMouse* mouse = threeDMouse()) mouse->setPageBack(d.requestJson);
}

}  // namespace

void registerThreeDMouseCommands(Dispatcher& d)
{
    // Each of the three queries is answered under the number after its own: 0x7302 by 0x7303,
    // 0x7305 by 0x7306, 0x7308 by 0x7309.
    d.addHandler(0x7301, saveSettings);
    d.addHandler(0x7302, readSettings);
    d.addHandler(0x7304, zeroCalibration);
    d.addHandler(0x7305, readZeroTagged);
    d.addHandler(0x7307, tagAxis);
    d.addHandler(0x7308, readTagFlags);
    d.addHandler(0x730a, pageBack);
}
