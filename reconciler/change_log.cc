#include "reconciler/change_log.h"

#include "platform/platform.h"

namespace kelvoran {

void ChangeLog::Save(const std::string& name) const {
  ReplaceFileContents(name, text_, "Cannot create file " + name, "Stream write error");
}

}  // namespace kelvoran
