#include "reconciler/reconcile.h"

#include <vector>

#include "platform/folded_index.h"
#include "platform/platform.h"

namespace kelvoran {

namespace {

// The string-list search ("is this key in the list, letter case ignored")
// for a whole list at once: a section may hold tens of thousands of keys.
class KeyList {
 public:
  explicit KeyList(std::vector<std::string> keys) : keys_(std::move(keys)), index_(keys_.size()) {
    for (std::uint32_t i = 0; i < keys_.size(); ++i)
      if (!Contains(keys_[i])) index_.Insert(keys_[i], i);
  }
  const std::vector<std::string>& keys() const { return keys_; }
  bool Contains(std::string_view key) const {
    return index_.Find(key, [this](std::uint32_t i) -> std::string_view { return keys_[i]; }) !=
           FoldedIndex::kNone;
  }

 private:
  std::vector<std::string> keys_;
  FoldedIndex index_;
};

void ReconcileSection(ProfileFile& reference, ProfileFile& language, const std::string& section,
                      ChangeLog& change_log) {
  // Both lists are taken before the section changes; keys added here are
  // never candidates for deletion.
  const KeyList reference_keys(reference.ListKeys(section));
  const KeyList language_keys(language.ListKeys(section));
  bool SectionTouched = false;
  const auto touch = [&] {
    if (!SectionTouched) change_log.Append("[" + section + "]");
    SectionTouched = true;
  };
  for (const std::string& key : reference_keys.keys()) {
    if (language_keys.Contains(key)) continue;
    touch();
    const std::string quoted = "\"" + reference.ReadValue(section, key) + "\"";
    language.WriteValue(section, key, quoted);
    change_log.Append("  + " + key + "=" + quoted);
  }
  for (const std::string& key : language_keys.keys()) {
    if (reference_keys.Contains(key)) continue;
    touch();
    language.DeleteKey(section, key);
    change_log.Append("  - " + key);
  }
}

}  // namespace

void ReconcileFile(const std::string& reference_path, const std::string& language_path,
                   ChangeLog& change_log) {
  change_log.Append("");
  change_log.Append("### " + std::string(NamePart(language_path)));
  ProfileFile reference(reference_path);
  ProfileFile language(language_path);
  for (const std::string& section : reference.ListSections())
    ReconcileSection(reference, language, section, change_log);
  language.Save();
}

}  // namespace kelvoran
