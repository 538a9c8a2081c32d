// The instruction families present in this build. A new family adds its registration
// function here; until then its type ids and statements are refused as not supported.
#include "joblang/arc_commands.h"
#include "joblang/clock_commands.h"
#include "joblang/conveyor_commands.h"
#include "joblang/extaxis_commands.h"
#include "joblang/flow_commands.h"
#include "joblang/frame_commands.h"
#include "joblang/io_commands.h"
#include "joblang/laser_commands.h"
#include "joblang/message_commands.h"
#include "joblang/move_commands.h"
#include "joblang/pal_commands.h"
#include "joblang/polish_commands.h"
#include "joblang/position_commands.h"
#include "joblang/punch_commands.h"
#include "joblang/screw_commands.h"
#include "joblang/search_commands.h"
#include "joblang/spray_commands.h"
#include "joblang/timing_commands.h"
#include "joblang/track_commands.h"
#include "joblang/var_commands.h"
#include "joblang/vision_commands.h"

namespace joblang {

void registerCommandFamilies()
{
    registerFlowCommands();
    registerTimingCommands();
    registerMoveCommands();
    registerIoCommands();
    registerVarCommands();
    registerMessageCommands();
    registerClockCommands();
    registerPositionCommands();
    registerFrameCommands();
    registerExtAxisCommands();
    registerPalletCommands();
    registerVisionCommands();
    registerConveyorCommands();
    registerArcCommands();
    registerPunchCommands();
    registerLaserCommands();
    registerScrewCommands();
    registerSprayCommands();
    registerPolishCommands();
    registerSearchCommands();
    registerTrackCommands();
}

}  // namespace joblang
