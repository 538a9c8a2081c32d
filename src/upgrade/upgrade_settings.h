#pragma once
// Values the upgrade writes where a file of an older format had nothing to take them from.
// They are settings of this controller, kept together so that a site changes them in one
// place; the addresses are the factory defaults of the networks involved.

// "controllerIP" of "config/controller.json" (added at 2.0.3): the controller's built-in
// default address (DEFAULT_CONTROLLER_ADDRESS).
constexpr const char* UPGRADE_CONTROLLER_IP = "192.168.1.100";
// "modbus"."TCP"."IP" of "config/controller.json" (added at 2.0.9): the controller's own
// address, as in a newly created file.
constexpr const char* UPGRADE_MODBUS_TCP_IP = "192.168.1.100";
// "laserParam"."ip" of every laser seam sensor (added at 1.0.4).
constexpr const char* UPGRADE_LASER_SENSOR_IP = "192.168.1.20";
// "punch"[1]."nextIP", the next controller of a press line (added at 1.0.1).
constexpr const char* UPGRADE_NEXT_PRESS_CONTROLLER_IP = "192.168.1.101";
// The word that starts the log line of the press-tending file's steps.
constexpr const char* UPGRADE_PUNCH_LOG_WORD = "冲压配置文件";
