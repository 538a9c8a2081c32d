#include "upgrade/settings_chains.h"

#include "upgrade/settings_steps.h"

void addSettingsChains(std::map<std::string, UpgradeChain>& table)
{
    table["Global"] = globalChain();
    table["Controller"] = controllerChain();
    table["ValueVariable"] = valueVariableChain();
    table["GPosition"] = gPositionChain();
    table["Pallet"] = palletChain();
    table["Weld"] = weldChain();
    table["Weav"] = weavChain();
    table["Vision"] = visionChain();
    table["LaserTrack"] = laserTrackChain();
    table["ArcTrack"] = arcTrackChain();
    table["TouchSearch"] = touchSearchChain();
    table["MsgCommunication"] = msgCommunicationChain();
    table["Conveyor"] = conveyorChain();
    table["Polish"] = polishChain();
    table["Punch"] = punchChain();
    table["ModbusAddress"] = modbusAddressChain();
}

UpgradeStep weldCraftBuildStep() { return update_Weld_100_To_101; }
