#pragma once
// Which ENI file the bus start uses: the one generated for the slaves the slave manager
// knows, else, call by call, the other prepared files of the folder "eni".
#include <string>
#include <vector>

// "eni/" + the slave manager's file name for the control cycle when it exists, else the
// bare name when it exists in the working directory, else empty.
std::string getMatchingXmlName();
// "eni/" + name when that file exists, else name when it exists, else empty.
std::string existingEniPath(const std::string& name);
// getMatchingXmlName, else nextEniFileName.
std::string getUsingXmlName();
// The next "eni-*.xml" of the folder "eni" in directory order not handed out before
// (process-wide), as "eni/" + name; empty when none is left.
std::string nextEniFileName();
// Forgets the names handed out (tests).
void resetEniFileChoice();

// Records the slave types identified on the bus (bus order) as "slave" of
// config/controller.json; after a version error nothing is written and the error is kept
// for the pendants. An empty list (nothing identified) leaves the saved slaves alone.
void saveSlaveTypeToFile(const std::vector<std::string>& typeNames);
