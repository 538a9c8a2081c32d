#pragma once
// Per-robot state of a jog: the point buffers between the jog calculation and the bus cycle,
// and the flags of the hand-over between them.
struct JogState {
};
