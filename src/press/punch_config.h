#pragma once
// The press-tending craft file "craft/punch/punch.json": its defaults, its reading with the
// version check, how an entry reaches a robot's Punch and link, the start-up of press
// tending, the pendant's press-tending codes and the pendant notifications.
#include <json/value.h>

#include <string>

namespace press {

constexpr const char* PUNCH_FILE = "craft/punch/punch.json";
constexpr const char* PUNCH_FILE_VERSION = "1.0.1";
// Default "nextIP": the next controller of a press line on the cell network.
constexpr const char* DEFAULT_NEXT_IP = "192.168.1.101";

void create_punch_configfile(const char* path);
// The file's value from the configuration cache; false (reported) for another version. A
// request's report goes out at once, behind what the request answered and before the next
// reply; keepMessage (start-up, no pendant yet) keeps it for the pendant that connects.
bool read_punch_configfile(Json::Value& out, bool keepMessage);
void apply_punch_config(int robot, const Json::Value& file);
bool is_network_param_changed(int robot, int lineMode, bool nextController, const std::string& nextIp, int nextRobotNum,
                              const std::string& prevIp);
void save_punch_configfile(const Json::Value& file);
// Start-up: the notifications, then robots 1 to min(robot count, 2) from the file.
void init_punch_config(int robotSum);

// Registers the pendant codes 0x4901-0x491a with the dispatcher's craft table.
void registerPunchCommands();

}  // namespace press
