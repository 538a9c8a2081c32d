#pragma once
// A function that answers for something this build does not have says so in the log the
// first time it is called, so that a user sees why the feature does nothing.

// Logs a warning under "standIn" naming the function and what is missing, once per function
// (name is a string literal; each call site passes its own). Lock-free after the first
// call, so it may sit on the bus cycle's path.
void logStandInOnce(const char* name, const char* missing);
