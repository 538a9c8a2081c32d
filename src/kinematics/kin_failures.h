#pragma once
// Conversions that found no joint solution (or could not form the chain). They are counted
// where they fail, on any thread and the bus cycle's among them: no output, no lock, no
// allocation there. A task outside the cycle reads the tally and reports it.
#include <cstdint>

struct KinFailureTally {
    uint64_t count = 0;  // since the start of the process
    const char* lastText = nullptr;  // the text of the last one (a literal); null when it had none
    int lastJoint = 0;  // its joint, 0 for none
};

// text must outlive the process (a literal).
void countKinFailure(int joint, const char* text);
// The three values are read one by one: a failure counted meanwhile may mix in.
KinFailureTally kinFailureTally();
