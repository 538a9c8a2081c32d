#include "platform/paths.h"

namespace sys {

Paths& paths()
{
    // Never destroyed: detached tasks may still use it while the process exits.
    static Paths* instancePtr = new Paths;
    Paths& instance = *instancePtr;
    return instance;
}

}  // namespace sys
