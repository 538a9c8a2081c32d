#pragma once
// The pulse output of the IO layer.

// Emits a pulse train of count pulses at frequency Hz and returns when it is over. The pulse
// devices come with their own links; until then this only logs that they are missing.
void IO_Pulse_Out(int frequency, int count);
