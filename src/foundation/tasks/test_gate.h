#pragma once
// A test's hold of a task at a moment the clock cannot hit. ROBOTD_TEST_GATE names a file; while
// the file names a step, a task that comes to that step logs "测试闸门:机器人%d停在%s", waits
// and goes on, logging "测试闸门:机器人%d在%s放开", once the file names it no more (a hold that
// nobody releases ends by itself after a minute). Without the variable nothing is read or held.
#include <string>

namespace testgate {

// The variable is set.
bool enabled();
// The step the file names now; empty without the variable or a word in the file.
std::string named();
// Held here while the file names step; tag: the log tag of the two lines.
void holdWhileNamed(const char* tag, int robot, const char* step);

}  // namespace testgate
