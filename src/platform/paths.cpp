#include "platform/paths.h"

namespace sys {

Paths& paths() {
    static Paths instance;
    return instance;
}

}  // namespace sys
