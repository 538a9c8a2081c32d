#include "motion/contrast_id.h"

#include "ethercat/ec_app_port.h"
#include "ethercat/eni_choice.h"
#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"

namespace {

// Logged and sent to the pendant; a code the table does not know gives an empty record,
// which goes nowhere.
MessageRecord tellOperator(int code)
{
    MessageRecord record(code, 0);
    if (record.code == 0) return record;
    ilog_msg("EcStart", record);
    sendMsgToTeachBox(record, false);
    return record;
}

}  // namespace

int ContrastID(const BusSlaveIdList& ids)
{
    log_i("EcStart", "开始对比ID");
    ecatPrintf("start contrast ID");
    SlaveManager* sm = SlaveManager::getInstance();
    if (sm->judgeIDIsEqual(ids)) return 0;

    tellOperator(MSG_SLAVE_TYPES_CHANGED);
    if (sm->getSlaveFromID(ids)) {
        // The next start looks for the ENI of this slave set.
        saveSlaveTypeToFile(sm->getSlaveInfoNames());
    } else {
        const MessageRecord record = tellOperator(MSG_UNKNOWN_SLAVE);
        if (record.code != 0) StartupStatus::get().setStartupErrorMsg(record);
    }
    return -1;
}
