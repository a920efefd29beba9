// The change log's new file while a run adds to it, on either system. A
// failure to add is kept, not thrown, so that every language file is still
// reconciled; the save throws it, as a log that cannot be written always
// did, and the earlier log stays.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/replacement.h"
#include "seam/failure.h"

namespace kelvoran {

class ChangeLogFile {
 public:
  ChangeLogFile(std::unique_ptr<Replacement> file, std::string name)
      : file_(std::move(file)), name_(std::move(name)) {}

  // Whether this is the new file of the log `name`, not yet completed.
  bool Is(const std::string& name) const { return file_ && name_ == name; }

  void Append(const std::vector<std::string_view>& pieces) {
    if (failure_) return;
    try {
      file_->Write(pieces);
    } catch (const Failure& failure) {
      failure_.emplace(failure);
    }
  }

  // The new file with all that was added and then `pieces`, to be put in
  // place; or the kept failure, thrown, and the new file removed.
  std::unique_ptr<Replacement> Complete(const std::vector<std::string_view>& pieces) {
    std::unique_ptr<Replacement> file = std::move(file_);
    if (failure_) throw *failure_;
    file->Write(pieces);
    return file;
  }

 private:
  std::unique_ptr<Replacement> file_;
  std::string name_;
  std::optional<Failure> failure_;
};

}  // namespace kelvoran
