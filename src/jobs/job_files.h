#pragma once
// File-level operations on one robot's job folder that the job editor wraps: it closes or
// reopens its own job around them. Names and suffixes may come from outside, so every path
// is built only from a safe job name and one of the job-file suffixes; anything else is
// refused before the file system is touched.
#include <string>

#include "kinematics/robot_type.h"

constexpr const char* RESET_PROGRAM_NAME = "RobotResetProgram";
constexpr const char* RESET_PROGRAM_SUFFIX = ".ResetPro";

// One of the seven suffixes a job folder may hold.
bool isJobFileSuffix(const std::string& suffix);
// True when name ends with one of the seven suffixes.
bool hasJobFileSuffix(const std::string& name);
// folder + name + suffix (folder with its trailing "/"); false for an unsafe name or an
// unknown suffix.
bool jobFilePath(const std::string& folder, const std::string& name, const std::string& suffix, std::string& path);

// The robot-type name and cooperation text that job files of a robot carry.
std::string robotTypeNameOf(RobotType robotType);
std::string cooperationText();

// 1 the file parses with more than one instruction entry (left untouched); 2 written anew as
// an empty program stamped with the current UTC time; 0 refused (unsafe name or suffix).
int ensureJobFile(const std::string& folder, const std::string& name, const std::string& suffix, RobotType robotType);
// True when the file can be read and parsed (a single entry counts as readable).
bool checkJobFile(const std::string& folder, const std::string& name, const std::string& suffix, RobotType robotType);
// Instruction lines of the job file (its entries without the opening "NOP" and the "END"),
// -1 when it cannot be read.
int jobFileLineCount(const std::string& folder, const std::string& name, const std::string& suffix,
                     RobotType robotType);
// True when the file existed and was deleted.
bool removeJobFile(int robot, const std::string& folder, const std::string& name, const std::string& suffix);
// True when the file now has the new name; false when the target exists or the source is
// missing.
bool renameJobFile(int robot, const std::string& folder, const std::string& oldName, const std::string& newName,
                   const std::string& suffix);
// Deletes every job of the folder (given with its trailing "/") and keeps only the reset
// program with its contents. Nothing when the folder does not exist.
void clearJobFolder(const std::string& folder);
