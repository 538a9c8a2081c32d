#pragma once
// The conveyor craft's door into the core: its pendant codes.
namespace TrackSpace {

void registerHooks();

}  // namespace TrackSpace
