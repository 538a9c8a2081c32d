#pragma once
// Logs an operator message under the caller's tag, at the level its kind stands for.
struct MessageRecord;

// Kinds 0 and 3 log as information, 1 as warning, 2 as error; a record of code 0 is ignored.
void ilog_msg(const char* tag, const MessageRecord& record);
