#include "platform/platform.h"

namespace kelvoran {

// The system's profile functions hold the files; there is nothing to set up.
void PrepareProcess() {}

}  // namespace kelvoran
