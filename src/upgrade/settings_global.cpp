// Steps of "config/global.json", "2.0.0" to "2.3.0".
#include <string>

#include "upgrade/settings_steps.h"
#include "upgrade/step_json.h"

using step::at;
using step::peek;

namespace {

constexpr int SLOTS = 4;  // every robot slot, whether or not a robot exists in it
constexpr int RESET_POSITIONS = 5;
constexpr int OLD_PROGRAMS = 5;
constexpr int PROGRAMS = 10;
constexpr int TRIGGER_MESSAGES = 64;

void beginGlobal(const char* func, const std::string& path, Json::Value& doc, const char* from, const char* to)
{
    step::begin("全局参数文件", func, path, doc, from, to);
}

Json::Value& remoteIo(Json::Value& doc, int r) { return at(at(doc, "RemoteIO"), r); }
Json::Value& safe(Json::Value& doc, int r) { return at(at(doc, "safe"), r); }
Json::Value& outPort(Json::Value& doc, int r) { return at(remoteIo(doc, r), "outPort"); }
Json::Value& posReset(Json::Value& doc, int r) { return at(remoteIo(doc, r), "posReset"); }
Json::Value& resetPosition(Json::Value& doc, int r, int j) { return at(at(posReset(doc, r), "position"), j); }
Json::Value& operateParam(Json::Value& doc) { return at(doc, "operateParam"); }

Json::Value triggerMessage(bool enable, int value, const std::string& msg)
{
    Json::Value m(Json::objectValue);
    at(m, "enable") = enable;
    at(m, "value") = value;
    at(m, "msg") = msg;
    return m;
}

void update_Global_200_To_201(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.0.0", "2.0.1");
    for (int r = 0; r < SLOTS; ++r) {
        Json::Value& screen = at(safe(doc, r), "safeScreen");
        at(screen, "enable") = false;
        at(screen, "port") = peek(peek(peek(doc, "safeCheck"), r), "IOPort");
        at(screen, "value") = 1;
        Json::Value& quick = at(safe(doc, r), "quickStop");
        at(quick, "enable") = false;
        at(quick, "port") = 15;
        at(quick, "value") = 1;
        at(quick, "time") = 60;
    }
    step::removeKey(doc, "safeCheck");
}

void update_Global_201_To_202(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.0.1", "2.0.2");
    for (int r = 0; r < SLOTS; ++r) {
        for (int p = 0; p < OLD_PROGRAMS; ++p) step::removeKey(at(at(remoteIo(doc, r), "program"), p), "job");
    }
}

void update_Global_202_To_203(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.0.2", "2.0.3");
    for (int r = 0; r < SLOTS; ++r) {
        Json::Value& deviation = at(posReset(doc, r), "deviation");
        for (int j = 0; j < RESET_POSITIONS; ++j) {
            for (int k = 0; k < 6; ++k) at(at(deviation, j), k) = 1;
        }
        at(posReset(doc, r), "safeEnable") = false;
    }
}

void update_Global_203_To_204(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.0.3", "2.0.4");
    for (int r = 0; r < SLOTS; ++r) {
        const Json::Value old = step::take(remoteIo(doc, r), "posReset");
        for (int j = 0; j < RESET_POSITIONS; ++j) {
            Json::Value& position = resetPosition(doc, r, j);
            for (int k = 0; k < 9; ++k) {
                if (k < 6) {
                    at(at(position, "pos"), k) = step::toReal(peek(peek(peek(old, "pos"), j), k));
                    at(at(position, "deviation"), k) = step::toReal(peek(peek(peek(old, "deviation"), j), k));
                } else {
                    at(at(position, "pos"), k) = 0;
                    at(at(position, "deviation"), k) = 1;
                }
            }
            at(position, "externAxisNum") = 0;
        }
        at(posReset(doc, r), "select") = step::toInt(peek(old, "select"));
        at(posReset(doc, r), "safeEnable") = step::toBool(peek(old, "safeEnable"));
    }
}

void update_Global_204_To_205(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.0.4", "2.0.5");
    for (int r = 0; r < SLOTS; ++r) {
        for (int p = 0; p < OLD_PROGRAMS; ++p) at(at(at(remoteIo(doc, r), "program"), p), "times") = 1;
    }
}

void update_Global_205_To_206(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.0.5", "2.0.6");
    for (int r = 0; r < SLOTS; ++r) at(outPort(doc, r), "faultIsFickler") = 0;
}

void update_Global_206_To_207(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.0.6", "2.0.7");
    for (int r = 0; r < SLOTS; ++r) at(outPort(doc, r), "IOenable") = 0;
}

void update_Global_207_To_208(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.0.7", "2.0.8");
    for (int r = 0; r < SLOTS; ++r) {
        for (const char* input : {"safeScreen", "quickStop"}) {
            Json::Value& source = at(safe(doc, r), input);
            const int port = step::toInt(peek(source, "port"));
            const int value = step::toInt(peek(source, "value"));
            step::removeKey(source, "port");
            step::removeKey(source, "value");
            at(source, "port1") = port;
            at(source, "value1") = value;
            at(source, "port2") = 0;
            at(source, "value2") = 1;
        }
    }
    for (int i = 0; i < 32; ++i) at(at(doc, "IOTriggerMsg"), i) = triggerMessage(false, 1, "");
}

void update_Global_208_To_209(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.0.8", "2.0.9");
    const Json::Value old = step::take(doc, "IOTriggerMsg");
    Json::Value& messages = at(doc, "IOTriggerMsg");
    for (int i = 0; i < TRIGGER_MESSAGES; ++i) {
        const Json::Value& m = peek(old, i);
        at(at(messages, "DIN"), i) = triggerMessage(step::toBool(peek(m, "enable")), step::toInt(peek(m, "value")),
                                                    step::toText(peek(m, "msg")));
        at(at(messages, "DOUT"), i) = triggerMessage(false, 1, "");
    }
}

void update_Global_209_To_210(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.0.9", "2.1.0");
    for (int r = 0; r < SLOTS; ++r) {
        for (int n = 1; n <= OLD_PROGRAMS; ++n) at(outPort(doc, r), "program" + std::to_string(n)) = 0;
        at(remoteIo(doc, r), "reserveIsStart") = false;
    }
}

void update_Global_210_To_211(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.1.0", "2.1.1");
    for (int r = 0; r < SLOTS; ++r) at(at(safe(doc, r), "quickStop"), "shieldTime") = 30;
}

void update_Global_211_To_212(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.1.1", "2.1.2");
    for (int r = 0; r < SLOTS; ++r) {
        Json::Value& slot = remoteIo(doc, r);
        const Json::Value old = step::take(slot, "IOReset");
        const Json::ArrayIndex n = step::arraySize(old);
        for (Json::ArrayIndex k = 0; k < n; ++k) {
            at(at(at(slot, "IOReset"), "value"), k) = 0;
            at(at(at(slot, "IOReset"), "enable"), k) = step::toInt(old[k]) & 1;
            for (const char* member : {"switchmodeStop", "proErrStop"}) {
                at(at(at(slot, member), "value"), k) = 0;
                at(at(at(slot, member), "enable"), k) = 0;
            }
        }
    }
}

void update_Global_212_To_213(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.1.2", "2.1.3");
    for (int r = 0; r < SLOTS; ++r) {
        for (int n = OLD_PROGRAMS + 1; n <= PROGRAMS; ++n) {
            at(outPort(doc, r), "program" + std::to_string(n)) = 0;
            Json::Value program(Json::objectValue);
            at(program, "port") = 0;
            at(program, "value") = 1;
            at(program, "name") = "";
            at(program, "times") = 1;
            at(at(remoteIo(doc, r), "program"), n - 1) = program;
        }
        at(remoteIo(doc, r), "reserveTrgTime") = 500;
    }
}

void update_Global_213_To_214(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.1.3", "2.1.4");
    for (int r = 0; r < SLOTS; ++r) {
        Json::Value& quick = at(safe(doc, r), "quickStop");
        at(quick, "quickStopOut1") = 0;
        at(quick, "quickStopOutValue1") = 1;
        at(quick, "quickStopOut2") = 0;
        at(quick, "quickStopOutValue2") = 1;
    }
    for (int r = 0; r < SLOTS; ++r) {
        for (int j = 0; j < RESET_POSITIONS; ++j) at(resetPosition(doc, r, j), "ResetPState") = 0;
    }
}

void update_Global_214_To_215(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.1.4", "2.1.5");
    at(operateParam(doc), "runModeAutoManBegFlag") = false;
}

void update_Global_215_To_216(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.1.5", "2.1.6");
    for (const char* output : {"teachOut", "runOut", "remoteOut"}) at(doc, output) = 0;
}

void update_Global_216_To_217(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.1.6", "2.1.7");
    for (const char* kind : {"DIN", "DOUT", "AIN", "AOUT"}) {
        Json::Value& list = at(at(doc, "IOAnnotation"), kind);
        for (int i = 0; i < 32; ++i) at(at(list, i), "name") = "";
    }
}

void update_Global_217_To_218(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.1.7", "2.1.8");
    at(operateParam(doc), "isDeg") = false;
}

void update_Global_218_To_219(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.1.8", "2.1.9");
    at(operateParam(doc), "remoteUseReserveModeFlag") = true;
}

void update_Global_219_To_220(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.1.9", "2.2.0");
    at(operateParam(doc), "remoteAllowContinueRunFlag") = true;
}

void update_Global_220_To_221(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.2.0", "2.2.1");
    for (int r = 0; r < SLOTS; ++r) {
        Json::Value& slot = safe(doc, r);
        if (slot.isObject() && slot.isMember("teachBoxState")) continue;
        Json::Value& state = at(slot, "teachBoxState");
        at(state, "teachBoxStateOut") = 0;
        at(state, "teachBoxStateOutValue") = 1;
    }
}

void update_Global_221_To_222(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.2.1", "2.2.2");
    for (int r = 0; r < SLOTS; ++r) {
        for (int j = 0; j < RESET_POSITIONS; ++j) {
            Json::Value& position = resetPosition(doc, r, j);
            double pos[9];
            double deviation[9];
            for (int k = 0; k < 9; ++k) {
                pos[k] = step::toReal(peek(peek(position, "pos"), k));
                deviation[k] = step::toReal(peek(peek(position, "deviation"), k));
            }
            step::removeKey(position, "pos");
            step::removeKey(position, "deviation");
            for (int k = 0; k < 6; ++k) {
                at(at(position, "pos"), k) = pos[k];
                at(at(position, "deviation"), k) = deviation[k];
            }
            at(at(position, "pos"), 6) = 0;
            at(at(position, "deviation"), 6) = 1;
            for (int k = 0; k < 5; ++k) {
                at(at(position, "posSync"), k) = k < 3 ? Json::Value(pos[6 + k]) : Json::Value(0);
                at(at(position, "deviationSync"), k) = k < 3 ? Json::Value(deviation[6 + k]) : Json::Value(1);
            }
        }
    }
}

void update_Global_222_To_223(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.2.2", "2.2.3");
    for (int r = 0; r < SLOTS; ++r) {
        Json::Value& out = outPort(doc, r);
        Json::Value running = step::take(out, "runningStatus");
        at(out, "run").swap(running);
        at(out, "pause") = 0;
        at(out, "stop") = 0;
    }
}

void update_Global_224_To_225(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.2.4", "2.2.5");
    at(operateParam(doc), "language") = "chinese";
}

// The values of the selected reset position, zeros where the selection names none.
struct ResetPoint {
    double pos[7] = {};
    double deviation[7] = {};
    double posSync[5] = {};
    double deviationSync[5] = {};
    int externAxisNum = 0;
    int resetState = 0;
};

ResetPoint selectedResetPoint(const Json::Value& positions, int select)
{
    ResetPoint p;
    // A selection outside the list (negative ones included) is never used as an index.
    if (select < 0 || static_cast<Json::ArrayIndex>(select) >= step::arraySize(positions)) return p;
    const Json::Value& chosen = positions[static_cast<Json::ArrayIndex>(select)];
    for (int k = 0; k < 7; ++k) {
        p.pos[k] = step::toReal(peek(peek(chosen, "pos"), k));
        p.deviation[k] = step::toReal(peek(peek(chosen, "deviation"), k));
    }
    for (int k = 0; k < 5; ++k) {
        p.posSync[k] = step::toReal(peek(peek(chosen, "posSync"), k));
        p.deviationSync[k] = step::toReal(peek(peek(chosen, "deviationSync"), k));
    }
    p.externAxisNum = step::toInt(peek(chosen, "externAxisNum"));
    p.resetState = step::toInt(peek(chosen, "ResetPState"));
    return p;
}

void update_Global_223_To_224(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.2.3", "2.2.4");
    ResetPoint selected[SLOTS];
    for (int r = 0; r < SLOTS; ++r) {
        Json::Value& reset = posReset(doc, r);
        const int select = step::toInt(peek(reset, "select"));
        step::removeKey(reset, "select");
        selected[r] = selectedResetPoint(peek(reset, "position"), select);
    }
    for (int r = 0; r < SLOTS; ++r) {
        Json::Value& reset = posReset(doc, r);
        step::removeKey(reset, "position");
        step::removeKey(reset, "ResetPState");
        at(reset, "selectPiontOrFile") = 0;
        at(reset, "returnWay") = 0;
    }
    for (int r = 0; r < SLOTS; ++r) {
        Json::Value& reset = posReset(doc, r);
        const ResetPoint& p = selected[r];
        for (int k = 0; k < 7; ++k) {
            at(at(reset, "pos"), k) = p.pos[k];
            at(at(reset, "deviation"), k) = p.deviation[k];
        }
        for (int k = 0; k < 5; ++k) {
            at(at(reset, "posSync"), k) = p.posSync[k];
            at(at(reset, "deviationSync"), k) = p.deviationSync[k];
        }
        at(reset, "externAxisNum") = static_cast<double>(p.externAxisNum);
        at(reset, "ResetState") = static_cast<double>(p.resetState);
    }
    update_Global_224_To_225(path, doc);
}

void update_Global_225_To_226(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.2.5", "2.2.6");
    at(operateParam(doc), "remoteSwitchModeEnable") = true;
}

void update_Global_226_To_227(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.2.6", "2.2.7");
    at(operateParam(doc), "allowReserveRunningPro") = true;
}

void update_Global_227_To_228(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.2.7", "2.2.8");
    at(operateParam(doc), "remoteAllowCurrentRunFlag") = false;
}

void update_Global_228_To_229(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.2.8", "2.2.9");
    for (int r = 0; r < SLOTS; ++r) {
        Json::Value& out = at(safe(doc, r), "outPort");
        at(out, "mainJobFirstLine") = 0;
        at(out, "continuable") = 0;
    }
}

void update_Global_229_To_230(const std::string& path, Json::Value& doc)
{
    beginGlobal(__func__, path, doc, "2.2.9", "2.3.0");
    at(operateParam(doc), "keepStepRunFlag") = 0;
    at(operateParam(doc), "defaultRunningSpeed") = 5;
}

}  // namespace

UpgradeChain globalChain()
{
    return {
        {"2.0.0", update_Global_200_To_201}, {"2.0.1", update_Global_201_To_202}, {"2.0.2", update_Global_202_To_203},
        {"2.0.3", update_Global_203_To_204}, {"2.0.4", update_Global_204_To_205}, {"2.0.5", update_Global_205_To_206},
        {"2.0.6", update_Global_206_To_207}, {"2.0.7", update_Global_207_To_208}, {"2.0.8", update_Global_208_To_209},
        {"2.0.9", update_Global_209_To_210}, {"2.1.0", update_Global_210_To_211}, {"2.1.1", update_Global_211_To_212},
        {"2.1.2", update_Global_212_To_213}, {"2.1.3", update_Global_213_To_214}, {"2.1.4", update_Global_214_To_215},
        {"2.1.5", update_Global_215_To_216}, {"2.1.6", update_Global_216_To_217}, {"2.1.7", update_Global_217_To_218},
        {"2.1.8", update_Global_218_To_219}, {"2.1.9", update_Global_219_To_220}, {"2.2.0", update_Global_220_To_221},
        {"2.2.1", update_Global_221_To_222}, {"2.2.2", update_Global_222_To_223}, {"2.2.3", update_Global_223_To_224},
        {"2.2.4", update_Global_224_To_225}, {"2.2.5", update_Global_225_To_226}, {"2.2.6", update_Global_226_To_227},
        {"2.2.7", update_Global_227_To_228}, {"2.2.8", update_Global_228_To_229}, {"2.2.9", update_Global_229_To_230},
    };
}
