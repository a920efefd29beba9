#include "tests/fake_store.h"

#include <algorithm>

#include "seam/failure.h"
#include "seam/paths.h"
#include "engine/profile_document.h"

namespace kelvoran {

namespace {

class FakeFile final : public ProfileFile {
 public:
  FakeFile(FakeStore& store, std::string path) : store_(store), path_(std::move(path)) {}

  const std::string& path() const override { return path_; }
  NameList ListSections() override {
    store_.Happen("sections " + path_);
    return Loaded().ListSections();
  }
  NameList ListKeys(Text section) override {
    store_.Happen("keys " + path_ + " [" + std::string(section.bytes) + "]");
    return Loaded().ListKeys(section);
  }
  std::string ReadValue(Text section, Text key) override {
    store_.Happen(Where("read", section) + std::string(key.bytes));
    return Loaded().ReadValue(section, key);
  }
  void WriteValue(Text section, Text key, Text value) override {
    store_.Happen(Where("write", section) + std::string(key.bytes) + "=" +
                  std::string(value.bytes));
    if (!Loaded().WriteValue(section, key, value))
      throw Failure("Unable to write to " + path_, "the name or value cannot be written");
  }
  void DeleteKey(Text section, Text key) override {
    store_.Happen(Where("delete", section) + std::string(key.bytes));
    Loaded().DeleteKey(section, key);
  }

  // What is to be written, if anything.
  std::optional<std::string> Changes() const {
    if (!document_) return std::nullopt;
    const auto pieces = document_->Changes();
    if (!pieces) return std::nullopt;
    std::string bytes;
    for (const std::string_view piece : *pieces) bytes.append(piece);
    return bytes;
  }

 private:
  std::string Where(const char* operation, Text section) const {
    return std::string(operation) + " " + path_ + " [" + std::string(section.bytes) + "] ";
  }
  ProfileDocument& Loaded() {
    if (!document_) document_.emplace(store_.Get(path_).value_or(""));
    return *document_;
  }

  FakeStore& store_;
  std::string path_;
  std::optional<ProfileDocument> document_;
};

}  // namespace

void FakeStore::Put(const std::string& path, std::string bytes) {
  for (auto& [name, content] : files_)
    if (name == path) {
      content = std::move(bytes);
      return;
    }
  files_.emplace_back(path, std::move(bytes));
}

std::optional<std::string> FakeStore::Get(const std::string& path) const {
  for (const auto& [name, content] : files_)
    if (name == path) return content;
  return std::nullopt;
}

void FakeStore::FailOn(std::string event, std::string message) {
  fail_on_[std::move(event)] = std::move(message);
}

void FakeStore::FailSaveLater(std::string path, std::string message) {
  fail_later_[std::move(path)] = std::move(message);
}

void FakeStore::Happen(const std::string& event) {
  if (on_event) on_event(event);
  events.push_back(event);
  const auto failing = fail_on_.find(event);
  if (failing == fail_on_.end()) return;
  const std::string message = failing->second;
  fail_on_.erase(failing);
  throw Failure(message);
}

void FakeStore::Collect() {
  if (!pending_failure_) return;
  const std::string message = *pending_failure_;
  pending_failure_.reset();
  throw Failure(message);
}

std::vector<std::string> FakeStore::ListEntries(const std::string& directory,
                                                std::string_view extension) {
  Happen("list " + directory);
  std::vector<std::string> names;
  for (const auto& [path, content] : files_) {
    const std::string_view name = NamePart(path);
    if (DirectoryPart(path) == directory && name.size() >= extension.size() &&
        AsciiLower(name.substr(name.size() - extension.size())) == AsciiLower(extension))
      names.emplace_back(name);
  }
  return names;
}

std::unique_ptr<ProfileFile> FakeStore::Open(const std::string& path, FileRole) {
  return std::make_unique<FakeFile>(*this, path);
}

void FakeStore::Save(ProfileFile& file) {
  FakeFile& fake = dynamic_cast<FakeFile&>(file);
  Collect();
  std::optional<std::string> bytes = fake.Changes();
  if (!bytes) return;
  Happen("save " + file.path());
  if (const auto later = fail_later_.find(file.path()); later != fail_later_.end()) {
    pending_failure_ = later->second;
    return;
  }
  Put(file.path(), std::move(*bytes));
}

void FakeStore::PrepareChangeLog(const std::string& name) { Happen("prepare-log " + name); }

void FakeStore::SaveChangeLog(const std::string& name,
                              const std::vector<std::string_view>& pieces) {
  Collect();
  Happen("save-log " + name);
  std::string bytes;
  for (const std::string_view piece : pieces) bytes.append(piece);
  Put(name, std::move(bytes));
}

void FakeStore::Finish() {
  Collect();
  Happen("finish");
}

std::optional<FailureText> FakeStore::Abandon() noexcept {
  if (!pending_failure_) return std::nullopt;
  return FailureText{*pending_failure_, {}};
}

}  // namespace kelvoran
