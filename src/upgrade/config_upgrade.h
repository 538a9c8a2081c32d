#pragma once
// Start-up check of every versioned configuration file: each file is left alone when
// current, upgraded step by step, deleted for its owner to re-create, or reported as
// unusable, which makes the controller start without servos.
#include <string>
#include <vector>

#include "upgrade/upgrade_chains.h"

// How a per-robot file names its robot slot (1 to 4).
enum class SlotKey { NONE, LETTER, DIGIT };

// One versioned file kind: its path, current version, chain and how it is reported.
struct ConfigFileKind {
    std::string pathPrefix;
    SlotKey slotKey = SlotKey::NONE;
    std::string pathSuffix;  // after the slot; empty for single files
    std::string currentVersion;
    std::string chainKind;  // the file kind word of the step names
    std::vector<std::string> deleteSet;
    bool writeAlways = false;  // false: written back only when it was not current
    bool logDelete = false;  // the pallet kind logs the deletion of an old file
    int statusText = 0;  // display name of the report
    int group = -1;  // the report's one parameter; -1: none
    bool nameWithSlot = false;  // display name formatted with the slot number
    UpgradeStep buildWhenMissing = nullptr;  // makes the file from an earlier layout
    bool keepUnknownVersion = false;  // a version without a path to the current one stays byte for byte
};

// One driver of the start-up order: a list of file kinds, or a driver of its own.
struct UpgradeDriver {
    std::string name;
    std::vector<ConfigFileKind> files;
    void (*custom)() = nullptr;
};

// Every driver, in the order of the start-up check.
const std::vector<UpgradeDriver>& upgradeDrivers();

// Runs the drivers in order; between the first and the second, reads the global operating
// parameters when the global settings file was not reported.
void checkUpdateAllConfig();

void runUpgradeDriver(const UpgradeDriver& driver);

// The path of a kind for robot slot 1 to 4 (ignored by single files).
std::string configFilePath(const ConfigFileKind& kind, int slot);

// The per-file algorithm for one file (slot 1 to 4 for per-robot kinds, else ignored).
void upgradeConfigFile(const ConfigFileKind& kind, int slot);

// The "version" text of a document: empty when missing, null or not a string. On an object
// a missing member is added as null, which is how a reported file is written back.
std::string readConfigVersion(Json::Value& doc);

// The version text of a document ("" when missing or null, the member then added as null);
// false when it has none at all: a top-level value that is no object, or a version member
// of another type than text.
bool readVersionText(Json::Value& doc, std::string& version);

// Runs the chain on the document and reports it when it does not end at currentVersion. False
// when a member of an unexpected JSON type stopped the chain: the file is reported and must
// stay on disk as it was; with keepUnknownVersion also when the chain does not reach it.
bool upgradeDocument(const UpgradeChain& chain, const std::string& path, Json::Value& doc,
                     const std::string& currentVersion, const std::string& displayName, int group,
                     bool keepUnknownVersion = false);

// The report of a file that cannot even be upgraded (no version text, wrong member types),
// after a log line naming the path: the file is left as it is.
void reportUnusableFile(const std::string& path, const std::string& displayName, int group, const char* why);

// Runs the chain's steps from the document's version on; the final version.
std::string runUpgradeChain(const UpgradeChain& chain, const std::string& path, Json::Value& doc);

// The report of a file that can be neither upgraded nor given up on (message 0x4003 with the
// display name, group < 0 for no parameter): logged, kept for the pendant, stored as the
// reason for running without servos, and the controller switched to a start without servos.
void reportConfigVersionMismatch(const std::string& displayName, int group);

// Display name of a kind's report in the message language.
std::string configFileDisplayName(const ConfigFileKind& kind, int slot);

// What the start-up would make of doc as the content of path, tried on a copy (no step logs or
// writes a file): 1 when it reads the document as it is or upgrades it to its kind's current
// version; 0 when it would report it or replace it (an object without members, a version that
// is no text, one it deletes or cannot upgrade, a member of a type the upgrade cannot take),
// why then says what; -1 when no versioned kind is stored at path.
int startUpDocumentCheck(const std::string& path, const Json::Value& doc, std::string& why);

// Servo preset folder driver; runs at its place in the order.
void checkUpdate_preset();
