#pragma once
// The pallet parameter files of the robots and the loaded units they hold: one file per robot,
// one entry per pallet number, read into the robot's configuration set at start-up and again
// after every change that the pendant makes.
#include <json/value.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "pallet/pallet_unit.h"

// The units of one robot. Every access goes through the set's lock, so a reload never
// replaces a unit while a job or the pendant reads it.
class PalletConfigSet {
public:
    explicit PalletConfigSet(int robotIndex) : m_robotIndex(robotIndex) {}

    // Runs fn on the unit of the number, a default unit inserted first when it has none.
    void withUnit(int palletNum, const std::function<void(PalletUnit&)>& fn);
    PalletUnit getUnitCopy(int palletNum) const;
    bool hasCraft(int palletNum) const;
    void setUnit(int palletNum, const PalletUnit& unit);
    void setWorkUnit(const PalletUnit& unit);
    int robotIndex() const { return m_robotIndex; }

private:
    mutable std::mutex m_lock;
    std::map<int, PalletUnit> m_units;
    PalletUnit m_workUnit;
    int m_robotIndex;
};

// Robot index 0 to 3; created on first request, never freed. Null outside 0 to 3.
PalletConfigSet* getPalletConfigSet(int robotIndex);

class PalletConfig {
public:
    static constexpr const char* VERSION = "1.0.7";
    static constexpr int MAX_PALLETS = 99;

    static PalletConfig& getInstance(int robotCount);
    // Null before initPalletModule.
    static PalletConfig* instance();

    static std::string getPalletFilePath(int robot);
    static void createPalletFile(const char* path);
    // The default entry of a pallet number.
    static Json::Value defaultEntry(int palletNum);

    // Reads the robot's file into document, creating it when missing; false only for a robot
    // outside 1 to the robot count. A file of another version gives an empty document.
    bool readPalletFile(int robot, Json::Value& document);
    void readPalletUnits(int robot, const Json::Value& document);
    // Writes the default entry of the number into the robot's file; false (nothing written)
    // when the robot is invalid or its file has another version.
    bool createCraftParm(int palletNum, int robot);
    bool reloadPallet(int robot, int palletNum);

    PalletConfigSet* configSet(int robot);
    int robotCount() const { return m_robotCount; }
    Json::Value customGraphicBuffer;
    // The custom-pattern computation in progress, bound to a copy of the working unit.
    std::unique_ptr<Pallet::GraphicHolder> customHolder;
    std::unique_ptr<PalletUnit> customHolderUnit;

private:
    explicit PalletConfig(int robotCount) : m_robotCount(robotCount) {}
    int m_robotCount;
};

// Start-up: the configuration object and every robot's units.
void initPalletModule(int robotSum);
