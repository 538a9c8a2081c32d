// Port names of the pendant's IO page and the operator messages raised by port levels.
#include <json/value.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"
#include "io/logical_io.h"
#include "remote/io_control.h"
#include "remote/remote_settings_file.h"

namespace {

constexpr int TRIGGER_PORTS = 256;

struct IOTriggerMsgEntry {
    bool enable = false;
    int value = 1;
    std::string msg;
};

struct TriggerTable {
    std::array<IOTriggerMsgEntry, TRIGGER_PORTS> entries;
    // Indexes of the enabled entries, ascending: the scan reads only those (of a table of
    // 256 most stay disabled, and the status task scans every 100 ms).
    std::vector<uint16_t> enabled;
};

// Tables of both kinds, replaced whole by a re-load (a scan keeps the snapshot it took), and
// the previous states, under the lock. The scan runs on tasks with small stacks: nothing of
// table size lives on the stack.
std::mutex g_triggerLock;
std::array<std::shared_ptr<const TriggerTable>, 2> g_triggers{std::make_shared<TriggerTable>(),
                                                              std::make_shared<TriggerTable>()};
std::array<std::array<int, TRIGGER_PORTS>, 2> g_prevState{};
// The table whose disabled ports the previous states were last cleared for: a scan of another
// table clears them first, as if it had looked at every port.
std::array<std::shared_ptr<const TriggerTable>, 2> g_prevTable{};

std::shared_ptr<const TriggerTable> triggerTable(int kind)
{
    std::lock_guard<std::mutex> guard(g_triggerLock);
    return g_triggers[static_cast<size_t>(kind)];
}

const char* const kAnnotationKeys[] = {"DIN", "DOUT", "AIN", "AOUT"};
const char* const kAnnotationNames[] = {"DIN", "DOUT", "AIN", "AOUT"};
const int kAnnotationLimit[] = {256, 256, 64, 64};
const IoKind kAnnotationKinds[] = {IO_KIND_DI, IO_KIND_DO, IO_KIND_AI, IO_KIND_AO};

int portCount(IoKind kind) { return static_cast<int>(ioLayerState().map.entries[kind].size()); }

void raiseTrigger(const std::string& text)
{
    const MessageRecord record = textMessage(0, text);
    ilog_msg("ioControl", record);
    sendMsgToTeachBox(record, true);
}

}  // namespace

void loadIOTriggerTable(int kind, const Json::Value& array, unsigned count)
{
    if (kind != 0 && kind != 1) return;
    // Entries beyond the file's keep their earlier settings.
    auto table = std::make_shared<TriggerTable>(*triggerTable(kind));
    for (unsigned i = 0; i < count && i < TRIGGER_PORTS; ++i) {
        const Json::Value& e = jsonElement(array, i);
        table->entries[i].enable = jsonBool(jsonMember(e, "enable"));
        table->entries[i].value = jsonInt(jsonMember(e, "value"));
        table->entries[i].msg = jsonString(jsonMember(e, "msg"));
    }
    table->enabled.clear();
    for (size_t i = 0; i < TRIGGER_PORTS; ++i)
        if (table->entries[i].enable) table->enabled.push_back(static_cast<uint16_t>(i));
    std::lock_guard<std::mutex> guard(g_triggerLock);
    g_triggers[static_cast<size_t>(kind)] = std::move(table);
}

void resetIOTriggerTables()
{
    std::lock_guard<std::mutex> guard(g_triggerLock);
    for (auto& t : g_triggers) t = std::make_shared<TriggerTable>();
    g_prevState = {};
    g_prevTable = {};
}

void checkIOTriggerMsg(bool force)
{
    std::vector<std::string> raise;
    for (int kind = 0; kind < 2; ++kind) {
        const std::shared_ptr<const TriggerTable> table = triggerTable(kind);
        const std::vector<uint16_t>& enabled = table->enabled;
        // By enabled entry; a disabled port never matches.
        std::vector<int> match(enabled.size(), 0);
        for (size_t k = 0; k < enabled.size(); ++k) {
            const int p = enabled[k] + 1;
            const int level = kind == 0 ? remoteIo().readIn(p) : remoteIo().readOut(p);
            match[k] = level >= 0 && level == table->entries[enabled[k]].value ? 1 : 0;
        }
        std::lock_guard<std::mutex> guard(g_triggerLock);
        std::array<int, TRIGGER_PORTS>& prev = g_prevState[static_cast<size_t>(kind)];
        if (g_prevTable[static_cast<size_t>(kind)] != table) {
            for (size_t i = 0; i < TRIGGER_PORTS; ++i)
                if (!table->entries[i].enable) prev[i] = 0;
            g_prevTable[static_cast<size_t>(kind)] = table;
        }
        for (size_t k = 0; k < enabled.size(); ++k) {
            const size_t i = enabled[k];
            if (match[k] && (force || prev[i] == 0)) raise.push_back(table->entries[i].msg);
            prev[i] = match[k];
        }
    }
    for (const std::string& text : raise) raiseTrigger(text);
}

bool isIOTriggerMsgSet(int kind, int port, int value)
{
    if ((kind != 0 && kind != 1) || port < 1 || port > TRIGGER_PORTS) return false;
    if (portCount(kind == 0 ? IO_KIND_DI : IO_KIND_DO) == 0) return false;
    const std::shared_ptr<const TriggerTable> table = triggerTable(kind);
    const IOTriggerMsgEntry& e = table->entries[static_cast<size_t>(port - 1)];
    return e.enable && e.value == value;
}

bool sendIOTriggerMsg(int kind, Json::Value& reply)
{
    if (kind != 0 && kind != 1) return false;
    log_i("ioControl", kind == 0 ? "检测并读取DIN触发消息配置参数文件" : "检测并读取DOUT触发消息配置参数文件");
    Json::Value file;
    readGlobalSettings(file, false);
    const Json::Value& table = jsonMember(jsonMember(file, "IOTriggerMsg"), kind == 0 ? "DIN" : "DOUT");
    const int n = portCount(kind == 0 ? IO_KIND_DI : IO_KIND_DO);
    for (int i = 0; i < n; ++i) {
        const Json::Value& e = jsonElement(table, static_cast<Json::ArrayIndex>(i));
        reply["enable"][i] = jsonBool(jsonMember(e, "enable")) ? 1 : 0;
        reply["value"][i] = jsonMember(e, "value");
        reply["msg"][i] = jsonMember(e, "msg");
    }
    return true;
}

bool sendIOAnnotation(int kind, Json::Value& reply)
{
    if (kind < 0 || kind > 3) return false;
    log_i("ioControl", "检测并读取%s注释配置参数文件", kAnnotationNames[kind]);
    Json::Value file;
    readGlobalSettings(file, false);
    const Json::Value& names = jsonMember(jsonMember(file, "IOAnnotation"), kAnnotationKeys[kind]);
    const int n = portCount(kAnnotationKinds[kind]);
    for (int i = 0; i < n; ++i)
        reply["name"][i] = jsonMember(jsonElement(names, static_cast<Json::ArrayIndex>(i)), "name");
    return true;
}

bool modifyIOAnnotation(int kind, const Json::Value& request)
{
    if (kind < 0 || kind > 3) return false;
    const Json::Value& names = jsonMember(request, "name");
    if (!names.isArray()) return false;
    for (const Json::Value& n : names)
        if (!n.isString()) return false;
    log_i("ioControl", "检测并读取%s注释配置参数文件", kAnnotationNames[kind]);
    Json::Value file;
    readGlobalSettings(file, false);
    Json::Value& table = file["IOAnnotation"][kAnnotationKeys[kind]];
    const Json::ArrayIndex limit = static_cast<Json::ArrayIndex>(kAnnotationLimit[kind]);
    for (Json::ArrayIndex i = 0; i < names.size() && i < limit; ++i) table[i]["name"] = names[i].asString();
    log_i("ioControl", "修改%s注释配置参数文件", kAnnotationNames[kind]);
    return writeGlobalSettings(file);
}
