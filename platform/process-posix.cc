#include <cstdlib>  // defines __GLIBC__ where it applies
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/platform.h"

namespace kelvoran {

void PrepareProcess() {
#if defined(__GLIBC__)
  // Each language file's text and lines are allocated and freed once per
  // pass. glibc raises its threshold for mapping large blocks after the
  // first such free and then keeps every pass's freed memory in its heap; a
  // fixed threshold hands it back to the system at once.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

}  // namespace kelvoran
