/*
 * Keeps a mutex-guarded map from function names to codes and builds the interference zones' names.
 */
#include "robot/io_function_table.h"

#include <map>
#include <mutex>

#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"

namespace {

std::mutex tableMutex;
// Use the returned reference only while holding tableMutex.
std::map<std::string, int>& table()
{
    static std::map<std::string, int> entries;
    return entries;
}

}  // namespace

void setIoFunction(const std::string& name, int code)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    table()[name] = code;
}

int ioFunctionCode(const std::string& name)
{
    std::lock_guard<std::mutex> lock(tableMutex);
    const auto it = table().find(name);
    return it == table().end() ? -1 : it->second;
}

// The name follows the language at the time of the call, so a code stored under one language's
// name is not found under the other's.
std::string interferenceFunctionName(int robot, int zone)
{
    const std::string format =
        currentLanguage.load() == 1 ? "Interference: robot%i trigger%i" : "干涉区:机器人%i触发%i";
    std::string out;
    formatMessage(out, format, robot, zone);
    return out;
}
