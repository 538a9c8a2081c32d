#pragma once
// The daemon's start-up spine: the phases run once, in a fixed order, on the main thread.
#include <string>

// PCI bus override from the command line (second of exactly two arguments).
extern std::string upLoadType;

// Installs the pendant link as the pendant port, the command dispatcher on the command
// channel and the robot table behind the dispatcher; runs before start_controller.
void installStartupServices();

// The serial-port prefix (ROBOTD_SERIAL_PREFIX) and the instance settings of the environment;
// before the logger exists.
void applyStartEnvironment();

// The start-up order up to the bus start: crash handler, real-time set-up, signals, logger,
// the service tasks, the configuration check and the bus; the task "Start_UP" comes next.
void runStartSpine();

// Runs the start-up order and then logs the memory figures every 600 s; never returns.
[[noreturn]] void start_controller();

// First start-up phase: logger, start banner, BIOS time, controller identifier, version text.
void prepareStart();

// The version text: build tag, build date and time (14 digits), software version.
std::string versionText();

// Starts the task that logs each SIGHUP, SIGUSR1 and SIGUSR2 (blocked everywhere by the
// signal set-up) with one line; the controller goes on.
void startSignalLogTask();

// One "SYSINFO" log line with the machine's memory figures.
void printMemoryInformation();

// PCI address of the bus network card: the default "0000:04:00.0", or with a hexadecimal
// override its bus digit replaced by the whole override.
std::string ecNicPciAddress(const std::string& override);

// Unbinds the bus network card from the kernel driver so the master can take it; the result
// is not tested (the card may already be unbound).
void unbindEcNetworkCard();

constexpr int REALTIME_SETUP_TRIES = 10;

// Real-time set-up, tried up to REALTIME_SETUP_TRIES times; after the last failure prints
// "ERROR :调度方式设置失败\n" and returns false (start-up goes on regardless).
bool setupRealtimeWithRetries();

// Crash-dump callback: prints "Dump path: %s\n" with the dump file; runs in the signal handler.
bool dumpCallback(const char* dumpPath, void* context, bool succeeded);
