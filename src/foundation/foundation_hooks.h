#pragma once
// Calls from the foundation up to components built above it. The owner installs its hook
// at start-up (the controller its backup clock, the remote library its Modbus settings);
// until then, and after an empty hook is installed, the calls do nothing.
#include <functional>
#include <string>

struct ModbusSetting;

class FoundationHooks {
public:
    using ConfigChangedHook = std::function<void(const std::string& item, bool atOnce)>;
    using ModbusSettingsHook = std::function<void(const ModbusSetting& record)>;

    static void installConfigChanged(ConfigChangedHook hook);
    static void installModbusSettings(ModbusSettingsHook hook);

    // A configuration item changed ("param" for every file write): re-arms the backup clock.
    static void onConfigChanged(const std::string& item, bool atOnce);
    // The Modbus settings read from the controller file, handed over whole.
    static void onModbusSettings(const ModbusSetting& record);
};
