/*
 * Picks a log level from the record's kind and logs its text as one line.
 */
#include "foundation/log/ilog_msg.h"

#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"

void ilog_msg(const char* tag, const MessageRecord& record)
{
    if (record.code == 0) return;
    uint8_t level = ELOG_LVL_INFO;
    if (record.kind == 1) {
        level = ELOG_LVL_WARN;
    } else if (record.kind == 2) {
        level = ELOG_LVL_ERROR;
    }
    // Passed as an argument, a '%' in the text stays plain.
    ELOG_AT(level, tag, "%s", record.text.c_str());
}
