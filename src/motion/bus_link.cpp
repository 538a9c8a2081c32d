/*
 * Gives the registration an empty body, so calling it changes nothing.
 */
#include "motion/bus_link.h"

void registerBusLinkCallbacks() {}
