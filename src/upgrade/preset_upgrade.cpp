#include "upgrade/config_upgrade.h"

// The preset folder handling and its one step come with the preset files' own work; until
// then the preset files are left as they are.
void checkUpdate_preset() {}
