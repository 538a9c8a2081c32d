// Simple palletizing of robot 1: each function hands the pendant's own message for the pallet
// to the palletizing code's handler of that pendant code and reads its reply.
#include <json/json.h>

#include <algorithm>
#include <exception>
#include <string>

#include "api/zylAPI.h"
#include "api/zyl_internal.h"
#include "foundation/config/json_writer.h"
#include "foundation/messages/message_record.h"
#include "pallet/pallet_run.h"
#include "robot/craft_commands.h"

namespace {

using namespace zylint;

// Runs pendant requests for a pallet as plain function calls. Each setter or getter checks its
// arguments and builds a body with selection; palletCall then finds the handler by code and runs
// it in the caller's thread on a DirectRequest that catches the reply. Getters read that reply
// through memberOf and intOf, so an absent member comes out as 0. Points and piece counts live in
// one stored record, which rewriteSimple reads, edits and sends back whole. Setters drop the
// reply: OK tells that the arguments were in range, not that the handler stored them.
constexpr int kSetUseType = 0x4221;
constexpr int kGetUseType = 0x4222;
constexpr int kSetSimplePos = 0x4224;
constexpr int kGetSimplePos = 0x4225;
constexpr int kSetSimpleGripper = 0x4227;
constexpr int kGetSimpleGripper = 0x4228;
constexpr int kSetLayerStatus = 0x421a;
constexpr int kGetLayerStatus = 0x421b;
// Indexed by the pointType of the two SimplePosParm functions, so the order is part of the
// interface: 0 selects "O", 4 selects "shift". Their upper bound of 5 must follow the length of
// this table.
const char* const kPointKeys[6] = {"O", "X", "Y", "Z", "shift", "enter"};

// One request handed to a handler in the caller's thread; the handler's reply is kept, its
// operator messages go to the pendant as for a pendant request.
class DirectRequest : public ICraftRequest {
public:
    // The text is written once from the same body, so json() and payload() show a handler the same
    // content, and the pointer from payload() stays valid as long as the request lives.
    DirectRequest(int code, const Json::Value& body) : m_code(code), m_json(body), m_text(writeFastJson(body)) {}
    int code() const override { return m_code; }
    const char* payload() const override { return m_text.c_str(); }
    int payloadLength() const override { return static_cast<int>(m_text.size()); }
    const Json::Value* json() override { return &m_json; }
    // Keeps the body of the last reply only. When the handler never replies, m_reply stays null,
    // which memberOf treats like a reply without members.
    void reply(int /*replyCode*/, const Json::Value& body) override { m_reply = body; }
    void sendMsg(int messageCode, int robot) override { sendMsgToTeachBox(MessageRecord(messageCode, robot), false); }

    const Json::Value& replyBody() const { return m_reply; }

private:
    int m_code;
    Json::Value m_json;
    std::string m_text;
    Json::Value m_reply;
};

// The handler's reply; empty when the palletizing code is absent or refused the request.
Json::Value palletCall(int code, const Json::Value& body)
{
    // The handler is looked up on each call and may be absent; the null value returned then makes
    // getters report zeros and makes rewriteSimple stop before it writes.
    ICraftCommand* handler = CraftCommands::get().find(code);
    if (handler == nullptr) return Json::Value();
    DirectRequest request(code, body);
    try {
        (void)handler->handle(request);
    } catch (const std::exception& e) {
        // A handler's exception ends here, so it does not reach the caller's program; the caller
        // sees the same null value as for an absent handler.
        log_e("debug", "码垛命令0x%04x处理失败(%s)", code, e.what());
        return Json::Value();
    }
    // Returned by value: the request, and the reply inside it, end with this function.
    return request.replyBody();
}

// Pallet numbers run from 1 to 9. Each exported function of the palletizing group tests this
// before it calls a handler or the pallet run.
bool palletValid(int palletNum) { return palletNum >= 1 && palletNum <= 9; }

// What the palletizing code stores and sets; it leaves anything else as it was, unheard.
constexpr int kPiecesPerLayerMax = 9999;
// Bounds the product numX * numY * numZ, not a single count.
constexpr int kPiecesPerPalletMax = 99999;
constexpr int kLayerMax = 9999;
constexpr int kLayerPiecesMax = 9999;

// The body every pallet message starts from. The robot is fixed to 1; setters add their own
// members to it.
Json::Value selection(int palletNum)
{
    Json::Value v(Json::objectValue);
    v["craftID"] = palletNum;
    v["robot"] = 1;
    return v;
}

// Anything that is not a number reads as 0, and a fraction is cut off: 2.7 gives 2.
int intOf(const Json::Value& v) { return v.isNumeric() ? v.asInt() : 0; }
const Json::Value& memberOf(const Json::Value& v, const char* key)
{
    // Static because the function returns a reference, which must outlive the call. It also lets
    // lookups be chained: a member of an absent "pallet" is again null instead of an exception. A
    // found member refers into v, so v has to stay alive while the result is used.
    static const Json::Value kNull;
    return v.isObject() && v.isMember(key) ? v[key] : kNull;
}

// The stored simple data, changed by change and handed back whole.
template <typename Change>
void rewriteSimple(int palletNum, Change change)
{
    // The record holds the six points and the counts together. Sending only the changed member
    // would not carry the others along, so the stored data is the starting point.
    Json::Value data = palletCall(kGetSimplePos, selection(palletNum));
    // Without stored data nothing is sent, so a record with just one point or just the counts is
    // never handed over. The calling setter still returns OK.
    if (!data.isObject() || data.empty()) return;
    change(data);
    // Set after change has run, so the target is the robot and pallet asked for, whatever the
    // stored data or the change put there.
    data["robot"] = 1;
    data["craftID"] = palletNum;
    (void)palletCall(kSetSimplePos, data);
}

}  // namespace

int Zyl_Pallet_SetUsePalletType(int palletNum, int usePalletType)
{
    // usePalletType is a switch: only 0 and 1 are passed on.
    if (!palletValid(palletNum) || (usePalletType != 0 && usePalletType != 1)) return RANGE;
    Json::Value v = selection(palletNum);
    v["usePalletType"] = usePalletType;
    (void)palletCall(kSetUseType, v);
    return OK;
}

int Zyl_Pallet_GetUsePalletType(int palletNum)
{
    if (!palletValid(palletNum)) return RANGE;
    // The reply is a temporary that lives until the end of this statement; intOf has taken the
    // number out of it by then.
    return intOf(memberOf(palletCall(kGetUseType, selection(palletNum)), "usePalletType"));
}

int Zyl_Pallet_SetSimpleGripperParm(int palletNum, int gripperNum, const int* grippers)
{
    // The null test has to come before the loop below, which reads gripperNum entries of the
    // caller's array.
    if (!palletValid(palletNum) || gripperNum < 1 || gripperNum > 4 || grippers == nullptr) return RANGE;
    // All entries are checked before the message is built, so one bad gripper number (allowed are
    // 1 to 9) means that nothing is sent.
    for (int i = 0; i < gripperNum; ++i)
        if (grippers[i] < 1 || grippers[i] > 9) return RANGE;
    Json::Value v = selection(palletNum);
    Json::Value& pallet = v["pallet"];
    pallet["gripper"] = Json::Value(Json::arrayValue);
    // With gripperNum 2 and grippers {3, 7} the message carries "gripper": [3, 7] and
    // "gripperNum": 2.
    for (int i = 0; i < gripperNum; ++i) pallet["gripper"].append(grippers[i]);
    pallet["gripperNum"] = gripperNum;
    (void)palletCall(kSetSimpleGripper, v);
    return OK;
}

int Zyl_Pallet_GetSimpleGripperParm(int palletNum, int* gripperNum, int* grippers)
{
    // grippers may be null for a caller that wants the count only; gripperNum may not.
    if (!palletValid(palletNum) || gripperNum == nullptr) return RANGE;
    const Json::Value reply = palletCall(kGetSimpleGripper, selection(palletNum));
    const Json::Value& pallet = memberOf(reply, "pallet");
    const Json::Value& list = memberOf(pallet, "gripper");
    // The caller's list holds at most four, the most this interface stores.
    const int n = std::min(std::max(intOf(memberOf(pallet, "gripperNum")), 0), 4);
    *gripperNum = n;
    // The list may be shorter than the stored count: count 3 with list [2, 5] gives 2, 5, 0.
    // Entries from n on are not written.
    for (int i = 0; i < n && grippers != nullptr; ++i)
        grippers[i] = list.isArray() && list.size() > static_cast<Json::ArrayIndex>(i)
                          ? intOf(list[static_cast<Json::ArrayIndex>(i)])
                          : 0;
    return OK;
}

int Zyl_Pallet_SetSimplePosParm(int palletNum, int pointType, const Zyl_Position& pos)
{
    // Takes positions with coord 1 only and looks at the first six values; a seventh is neither
    // checked nor stored. A value that is not a number fails the bound as well.
    if (!palletValid(palletNum) || pos.coord != 1 || pointType < 0 || pointType > 5 || !positionBounded(pos, 6))
        return RANGE;
    rewriteSimple(palletNum, [&](Json::Value& data) {
        Json::Value& point = data[kPointKeys[pointType]];
        // Entries are set by index, which turns an absent point into an array and overwrites a
        // stored one in place.
        for (int i = 0; i < 6; ++i) point[static_cast<Json::ArrayIndex>(i)] = pos.values[i];
    });
    return OK;
}

int Zyl_Pallet_GetSimplePosParm(int palletNum, int pointType, Zyl_Position& pos)
{
    if (!palletValid(palletNum) || pointType < 0 || pointType > 5) return RANGE;
    const Json::Value reply = palletCall(kGetSimplePos, selection(palletNum));
    const Json::Value& point = memberOf(reply, kPointKeys[pointType]);
    for (int i = 0; i < 6; ++i) {
        // Each entry is tested by itself, so a short list or a text in it gives 0.0 for that value
        // alone. A point never stored reads as six zeros with OK.
        const bool held = point.isArray() && point.size() > static_cast<Json::ArrayIndex>(i) &&
                          point[static_cast<Json::ArrayIndex>(i)].isNumeric();
        pos.values[i] = held ? point[static_cast<Json::ArrayIndex>(i)].asDouble() : 0.0;
    }
    pos.coord = 1;
    return OK;
}

int Zyl_Pallet_SetSimpleNumParm(int palletNum, int numX, int numY, int numZ)
{
    // Each count is 1 to 99 before the products are formed, so they stay far inside int (99 * 99 *
    // 99 = 970299). 99 x 99 x 10 = 98010 pieces pass, 99 x 99 x 11 = 107811 are refused.
    if (!palletValid(palletNum) || numX < 1 || numX > 99 || numY < 1 || numY > 99 || numZ < 1 || numZ > 99 ||
        numX * numY > kPiecesPerLayerMax || numX * numY * numZ > kPiecesPerPalletMax)
        return RANGE;
    rewriteSimple(palletNum, [&](Json::Value& data) {
        data["numX"] = numX;
        data["numY"] = numY;
        data["numZ"] = numZ;
    });
    ZYL_INFO("Zyl_Pallet_SetSimpleNumParm", "Zyl_Pallet_SetSimpleNumParm ");
    return OK;
}

int Zyl_Pallet_GetSimpleNumParm(int palletNum, int* numX, int* numY, int* numZ)
{
    // All three outputs are written without further tests below, so none may be null.
    if (!palletValid(palletNum) || numX == nullptr || numY == nullptr || numZ == nullptr) return RANGE;
    const Json::Value reply = palletCall(kGetSimplePos, selection(palletNum));
    *numX = intOf(memberOf(reply, "numX"));
    *numY = intOf(memberOf(reply, "numY"));
    *numZ = intOf(memberOf(reply, "numZ"));
    return OK;
}

int Zyl_Pallet_ClearCurrentStatus(int palletNum)
{
    if (!palletValid(palletNum)) return RANGE;
    ZYL_INFO("Zyl_Pallet_ClearCurrentStatus", "Zyl_Pallet_ClearCurrentStatus (%d)", palletNum);
    // The run is fetched by index 0, while the messages name robot 1. When there is no run,
    // nothing is cleared and the result is still OK.
    if (PalletRun* run = getPalletRun(0)) run->clearPalletStatus(palletNum);
    return OK;
}

int Zyl_Pallet_SetPalletedWpNum(int palletNum, int curLayerNum, int curLayerPalletedWpNum)
{
    // Layers count from 1, but the pieces on the layer may be 0, for a layer just begun.
    if (!palletValid(palletNum) || curLayerNum < 1 || curLayerNum > kLayerMax || curLayerPalletedWpNum < 0 ||
        curLayerPalletedWpNum > kLayerPiecesMax)
        return RANGE;
    ZYL_INFO("Zyl_Pallet_SetPalletedWpNum", "Zyl_Pallet_SetPalletedWpNum (%d)(%d)(%d)", palletNum, curLayerNum,
             curLayerPalletedWpNum);
    Json::Value v = selection(palletNum);
    v["pallet"]["curLayerNum"] = curLayerNum;
    v["pallet"]["curLayerPalletedWpNum"] = curLayerPalletedWpNum;
    (void)palletCall(kSetLayerStatus, v);
    return OK;
}

int Zyl_Pallet_GetPalletedWpNum(int palletNum, int* curPalletedWpSum, int* curLayerNum, int* curLayerPalletedWpNum,
                                int* totalWpNum, int* totalLayerNum, int* curLayerWpSum)
{
    if (!palletValid(palletNum)) return RANGE;
    // Gathered so that one loop tests them all before the handler is asked: either all six outputs
    // are written or none.
    int* const outputs[] = {curPalletedWpSum, curLayerNum,   curLayerPalletedWpNum,
                            totalWpNum,       totalLayerNum, curLayerWpSum};
    for (int* out : outputs)
        if (out == nullptr) return RANGE;
    // Kept in a local because pallet below refers into it.
    const Json::Value reply = palletCall(kGetLayerStatus, selection(palletNum));
    const Json::Value& pallet = memberOf(reply, "pallet");
    *curPalletedWpSum = intOf(memberOf(pallet, "curPalletedWpSum"));
    *curLayerNum = intOf(memberOf(pallet, "curLayerNum"));
    *curLayerPalletedWpNum = intOf(memberOf(pallet, "curLayerPalletedWpNum"));
    *totalWpNum = intOf(memberOf(pallet, "totalWpNum"));
    *totalLayerNum = intOf(memberOf(pallet, "totalLayerNum"));
    *curLayerWpSum = intOf(memberOf(pallet, "curLayerWpSum"));
    return OK;
}
