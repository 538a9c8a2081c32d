#pragma once

namespace SeamSpace {

// The craft's pendant codes, registered once before start-up.
void registerSeamCommands();

}  // namespace SeamSpace
