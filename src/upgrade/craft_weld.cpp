// Steps of the weld craft file (built from the earlier weld layout, then "1.0.1" to "1.1.1"),
// the weaving file ("1.0.0" to "1.0.3") and the pallet files ("1.0.4" to "1.0.7").
#include <string>

#include "foundation/config/json_file.h"
#include "upgrade/settings_steps.h"
#include "upgrade/step_json.h"
#include "upgrade/upgrade_step.h"

using step::at;
using step::peek;

namespace {

constexpr const char* WELD_EQUIPMENT_PATH = "craft/weld/weldequipment.json";
constexpr const char* WELD_PARAMETER_PATH = "craft/weld/weldparameter.json";
constexpr int WELD_PARAMETER_SETS = 99;
constexpr int WEAVING_SETS = 99;

void beginWeld(const char* func, const std::string& path, Json::Value& doc, const char* from, const char* to)
{
    step::begin("焊接参数文件", func, path, doc, from, to);
}

}  // namespace

void update_Weld_100_To_101(const std::string& path, Json::Value& doc)
{
    Json::Value equipment;
    if (jsonutil::readJsonFile(WELD_EQUIPMENT_PATH, equipment) == -1) return;
    Json::Value parameters;
    if (jsonutil::readJsonFile(WELD_PARAMETER_PATH, parameters) == -1) return;
    beginWeld(__func__, path, doc, "1.0.0", "1.0.1");
    at(doc, "controllerID") = peek(equipment, "controllerID");
    at(doc, "IO") = peek(equipment, "IO");
    at(doc, "time") = peek(equipment, "time");
    at(at(doc, "analogMatch"), "current") = peek(equipment, "current");
    at(at(doc, "analogMatch"), "voltage") = peek(equipment, "voltage");
    at(doc, "weldParm") = peek(parameters, "parameter");
    if (!upgradeTrialRun()) jsonutil::writeJsonFile(path.c_str(), doc);
}

namespace {

void update_Weld_101_To_102(const std::string& path, Json::Value& doc)
{
    beginWeld(__func__, path, doc, "1.0.1", "1.0.2");
    at(at(doc, "equipment"), "arcInterCheck") = false;
    at(at(doc, "equipment"), "arcInterRestart") = false;
    for (const char* member : {"spotWeldCurrent", "spotWeldVoltage", "spotWeldMaxTime"}) {
        at(at(doc, "spotWeld"), member) = 0;
    }
}

void update_Weld_102_To_103(const std::string& path, Json::Value& doc)
{
    beginWeld(__func__, path, doc, "1.0.2", "1.0.3");
    at(doc, " weldMachineType") = "IO";
}

void update_Weld_103_To_104(const std::string& path, Json::Value& doc)
{
    beginWeld(__func__, path, doc, "1.0.3", "1.0.4");
    step::removeKey(doc, " weldMachineType");
    Json::Value& machine = at(doc, "machineChoose");
    at(machine, "controlMode") = 0;
    at(machine, "monufactor") = "MAGMEET";
    at(machine, "weldingMode") = 0;
    at(machine, "commMode") = "CAN";
}

void update_Weld_104_To_105(const std::string& path, Json::Value& doc)
{
    beginWeld(__func__, path, doc, "1.0.4", "1.0.5");
    Json::Value& sets = at(doc, "weldParm");
    for (Json::ArrayIndex k = step::arraySize(sets); k < WELD_PARAMETER_SETS; ++k) {
        Json::Value& set = at(sets, k);
        for (const char* member : {"arcOnCur", "arcOnVol", "arcOnTime", "weldingCur", "weldingVol", "antiStickCur",
                                   "antiStickVol", "antiStickTime", "arcOffCur", "arcOffVol", "arcOffTime"}) {
            at(set, member) = 0;
        }
        at(set, "flyArcSwitch") = false;
    }
    at(at(doc, "restart"), "distance") = 0;
    at(at(doc, "restart"), "velocity") = 5;
}

void update_Weld_105_To_106(const std::string& path, Json::Value& doc)
{
    beginWeld(__func__, path, doc, "1.0.5", "1.0.6");
    Json::Value& maker = at(at(doc, "machineChoose"), "monufactor");
    if (step::toText(maker) == "MEGANICE") maker = "DEEPOWER";
}

void update_Weld_106_To_107(const std::string& path, Json::Value& doc)
{
    beginWeld(__func__, path, doc, "1.0.6", "1.0.7");
    at(at(doc, "IO"), "DO_searchmode") = 0;
    at(at(doc, "IO"), "DI_seeksuccess") = 0;
}

void update_Weld_107_To_108(const std::string& path, Json::Value& doc)
{
    beginWeld(__func__, path, doc, "1.0.7", "1.0.8");
    Json::Value keyed = step::keyedByNumber(step::take(doc, "weldParm"), step::CRAFT_NUMBERS);
    for (int c = 1; c <= step::CRAFT_NUMBERS; ++c) {
        Json::Value& set = at(keyed, std::to_string(c));
        at(set, "craftNum") = c;
        at(set, "annotation") = "";
    }
    at(doc, "weldParm") = keyed;
}

// The weld machine's work-mode function in its process data.
void setWeldModeItem(Json::Value& item)
{
    at(item, "1_start_byte") = 0;
    at(item, "2_start_bit") = 2;
    at(item, "3_end_byte") = 0;
    at(item, "4_end_bit") = 4;
    at(item, "5_read_write_type") = 1;
    at(item, "6_init_poll_type") = 1;
    at(item, "7_data_byte_dir") = 0;
    at(item, "8_default_value") = 0;
    at(item, "9_save_change") = 0;
    at(item, "A_enable_init") = 1;
    at(item, "B_note") = "焊机工作模式";
}

void update_Weld_108_To_109(const std::string& path, Json::Value& doc)
{
    beginWeld(__func__, path, doc, "1.0.8", "1.0.9");
    setWeldModeItem(at(at(at(doc, "digitalCustomFun"), "AOTAI"), 1));
}

void update_Weld_109_To_110(const std::string& path, Json::Value& doc)
{
    beginWeld(__func__, path, doc, "1.0.9", "1.1.0");
    Json::Value& functions = at(doc, "digitalCustomFun");
    Json::Value modbusRtu = step::take(functions, "AOTAI");
    Json::Value& aotai = at(functions, "AOTAI");
    at(aotai, "ModBus RTU").swap(modbusRtu);
    setWeldModeItem(at(at(aotai, "EtherCAT"), 1));
}

void update_Weld_110_To_111(const std::string& path, Json::Value& doc)
{
    beginWeld(__func__, path, doc, "1.1.0", "1.1.1");
    Json::Value& anti = at(doc, "antiCollision");
    at(anti, "enable") = false;
    at(anti, "inputPort") = 0;
    at(anti, "inputValue") = 1;
    at(anti, "stopTime") = 60;
    at(anti, "outputPort") = 0;
    at(anti, "outputValue") = 1;
    at(anti, "shieldTime") = 30;
}

void beginWeav(const char* func, const std::string& path, Json::Value& doc, const char* from, const char* to)
{
    step::begin("摆焊参数文件", func, path, doc, from, to);
}

Json::Value& weavingSet(Json::Value& doc, int i) { return at(at(doc, "parameter"), i); }

void update_Weav_100_To_101(const std::string& path, Json::Value& doc)
{
    beginWeav(__func__, path, doc, "1.0.0", "1.0.1");
    for (int i = 0; i < WEAVING_SETS; ++i) {
        for (const char* member :
             {"weavingType", "weavingFreq", "weavingAmpli", "initDirection", "horizontalAngle", "verticalAngle"}) {
            at(weavingSet(doc, i), member) = 0;
        }
    }
}

void update_Weav_101_To_102(const std::string& path, Json::Value& doc)
{
    beginWeav(__func__, path, doc, "1.0.1", "1.0.2");
    for (int i = 0; i < WEAVING_SETS; ++i) {
        Json::Value& set = weavingSet(doc, i);
        at(set, "isMove") = true;
        at(set, "upStandingTime") = 1;
        at(set, "downStandingTime") = 1;
    }
}

void update_Weav_102_To_103(const std::string& path, Json::Value& doc)
{
    beginWeav(__func__, path, doc, "1.0.2", "1.0.3");
    for (int i = 0; i < WEAVING_SETS; ++i) at(weavingSet(doc, i), "note") = "";
}

void beginPallet(const char* func, const std::string& path, Json::Value& doc, const char* from, const char* to)
{
    step::begin("码垛参数文件", func, path, doc, from, to);
}

void update_Pallet_104_To_105(const std::string& path, Json::Value& doc)
{
    beginPallet(__func__, path, doc, "1.0.4", "1.0.5");
    for (int i = 0; i < step::CRAFT_NUMBERS; ++i) {
        Json::Value& pallet = at(at(doc, "pallet"), i);
        at(pallet, "usePalletType") = 2;
        Json::Value& simple = at(pallet, "simple");
        for (const char* point : {"O", "X", "Y", "Z", "enter", "shift", "real"}) {
            for (int j = 0; j < 6; ++j) at(at(simple, point), j) = 9999;
        }
        for (const char* count : {"numX", "numY", "numZ", "gripperNum"}) at(simple, count) = 1;
        for (int j = 0; j < 4; ++j) at(at(simple, "gripper"), j) = 1;
    }
}

void update_Pallet_105_To_106(const std::string& path, Json::Value& doc)
{
    beginPallet(__func__, path, doc, "1.0.5", "1.0.6");
    for (int i = 0; i < step::CRAFT_NUMBERS; ++i) at(at(at(doc, "pallet"), i), "usePalletPointDebug") = false;
}

void update_Pallet_106_To_107(const std::string& path, Json::Value& doc)
{
    beginPallet(__func__, path, doc, "1.0.6", "1.0.7");
    Json::Value keyed = step::keyedByNumber(step::take(doc, "pallet"), step::CRAFT_NUMBERS);
    for (int c = 1; c <= step::CRAFT_NUMBERS; ++c) at(at(keyed, std::to_string(c)), "craftNum") = c;
    at(doc, "pallet") = keyed;
}

}  // namespace

UpgradeChain weldChain()
{
    return {
        {"1.0.1", update_Weld_101_To_102}, {"1.0.2", update_Weld_102_To_103}, {"1.0.3", update_Weld_103_To_104},
        {"1.0.4", update_Weld_104_To_105}, {"1.0.5", update_Weld_105_To_106}, {"1.0.6", update_Weld_106_To_107},
        {"1.0.7", update_Weld_107_To_108}, {"1.0.8", update_Weld_108_To_109}, {"1.0.9", update_Weld_109_To_110},
        {"1.1.0", update_Weld_110_To_111},
    };
}

UpgradeChain weavChain()
{
    return {{"1.0.0", update_Weav_100_To_101}, {"1.0.1", update_Weav_101_To_102}, {"1.0.2", update_Weav_102_To_103}};
}

UpgradeChain palletChain()
{
    return {
        {"1.0.4", update_Pallet_104_To_105}, {"1.0.5", update_Pallet_105_To_106}, {"1.0.6", update_Pallet_106_To_107}};
}
