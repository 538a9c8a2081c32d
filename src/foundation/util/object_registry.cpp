/*
 * Logs failed creations for the registry templates, showing index 0 as robot 1.
 */
#include "foundation/util/object_registry.h"

#include "foundation/log/elog.h"

namespace object_registry_detail {

void logObjectCreateFailed(unsigned robot) { log_e("robot", "机器人%d对象创建失败", static_cast<int>(robot) + 1); }

}  // namespace object_registry_detail
