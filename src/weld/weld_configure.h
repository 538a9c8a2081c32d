#pragma once
// craft/weld/weldcraft.json and craft/weld/weavparameter.json: their default content, their
// reading into the weld process object, and the pendant's requests that show and change them.
#include <json/value.h>

#include "weld/weld.h"

constexpr const char* WELD_CRAFT_FILE = "craft/weld/weldcraft.json";
constexpr const char* WELD_CRAFT_VERSION = "1.1.1";
constexpr const char* WEAV_PARAMETER_FILE = "craft/weld/weavparameter.json";
constexpr const char* WEAV_PARAMETER_VERSION = "1.0.3";

// Creates "craft" and "craft/weld" where missing.
void ensureWeldFolders();
void createWeldCraftFile(const char* path);
void createWeavParameter();

// Craft numbers (silently re-creating a missing or unusable file).
void readWeldCraftCraftParm(Weld& weld);
// Everything else; reports a missing, unusable or other-version file to the pendant.
void readWeldCraftParm(Weld& weld);
// Set n as stored into out["parameter"]; out unchanged when the file cannot be read.
void readWeavParameterSet(int n, Json::Value& out);
// All zero for a set that cannot be read.
void readWeavParameter(int n, WeavParameter& record);

// Request checks; absent members read as 0.
bool checkWeldCraftTime(const Json::Value& request);
bool checkWeldAnalogMatch(const Json::Value& request);
bool checkWeavParameter(const Json::Value& request);
bool checkWeldShotParm(const Json::Value& request);
bool checkWeldValue(const Json::Value& request);

void modifyWeldCraftEquipment(Weld& weld, const Json::Value& request);
void inquireWeldCraftEquipment(Weld& weld, Json::Value& reply);
void modifyWeldCraftAnalogMatch(Weld& weld, const Json::Value& request);
void inquireWeldCraftAnalogMatch(Weld& weld, Json::Value& reply);
// False when a value lies outside its range (nothing stored).
bool modifyWeldCraftCraftParm(Weld& weld, const Json::Value& request);
void inquireWeldCraftCraftParm(const Weld& weld, const Json::Value& request, Json::Value& reply);
void modifyWeavParameter(const Json::Value& request);
void inquireWeavParameter(const Json::Value& request, Json::Value& reply);
void modifyWeldCraftIOPort(Weld& weld, const Json::Value& request);
void inquireWeldCraftIOPort(Weld& weld, Json::Value& reply);
void modifyWeldCraftShotParm(Weld& weld, const Json::Value& request);
void modifyWeldMachineChoose(Weld& weld, const Json::Value& request);
void inquireWeldMachineChoose(Weld& weld, Json::Value& reply);
void inquireWeldNotes(const Weld& weld, Json::Value& reply);

// Manual control and status. 0: taken; -1: no hand operation (a parameter error); otherwise
// the message that refuses it.
int handOperation(Weld& weld, int type, int value);
void inquireWeldRunStatus(Weld& weld, Json::Value& reply);
void inquireWeldHandStatus(Weld& weld, Json::Value& reply);
void inquireWeldCommStatus(Weld& weld, Json::Value& reply);

// Start-up: the folders, both files, the machine link and its tasks.
void weldTaskStart(Weld& weld);
