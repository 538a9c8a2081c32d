#pragma once
// One entry of a pallet parameter file applied to a unit through its setters: a value that a
// setter refuses (or of the wrong JSON type, read as 0) leaves the unit's previous one.
#include <json/value.h>

#include "pallet/pallet_unit.h"

void applyPalletEntry(PalletUnit& unit, const Json::Value& entry);
