#include "motion/contrast_id.h"

int ContrastID(const BusSlaveIdList&) { return 0; }
