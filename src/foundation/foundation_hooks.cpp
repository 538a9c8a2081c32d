#include "foundation/foundation_hooks.h"

#include <mutex>

namespace {

// Hooks are copied out under the mutex and called without it, so a hook may itself write
// files (and come back here) and installing never races with a call in progress.
std::mutex g_hookMutex;
FoundationHooks::ConfigChangedHook g_configChanged;
FoundationHooks::ModbusSettingsHook g_modbusSettings;

template <typename Hook>
Hook copyHook(const Hook& hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    return hook;
}

}  // namespace

void FoundationHooks::installConfigChanged(ConfigChangedHook hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_configChanged = std::move(hook);
}

void FoundationHooks::installModbusSettings(ModbusSettingsHook hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_modbusSettings = std::move(hook);
}

void FoundationHooks::onConfigChanged(const std::string& item, bool atOnce)
{
    const ConfigChangedHook hook = copyHook(g_configChanged);
    if (hook) hook(item, atOnce);
}

void FoundationHooks::onModbusSettings(const ModbusSetting& record)
{
    const ModbusSettingsHook hook = copyHook(g_modbusSettings);
    if (hook) hook(record);
}
