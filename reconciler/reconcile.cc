#include "reconciler/reconcile.h"

#include "seam/paths.h"
#include "seam/string_list.h"

namespace kelvoran {

namespace {

// What a pass reuses from one section and key to the next, so that the
// room of its flags and of its quoted value is made once.
struct PassRoom {
  Presence presence;
  std::string quoted;
};

void ReconcileSection(ReferenceKeys& reference, ProfileFile& language, std::size_t place,
                      ChangeLog& change_log, PassRoom& room) {
  // Names and values pass on as each file gives them, with how they read;
  // the store finds each by its text in the other file.
  const NameList& sections = reference.Sections();
  const TextForm from_reference = sections.form();
  const Text section(sections[place], from_reference);
  // Both lists are taken before the section changes; keys added here are
  // never candidates for deletion.
  const StringList& reference_keys = reference.Keys(place);
  const StringList language_keys(language.ListKeys(section));
  FindPresence(reference_keys, language_keys, room.presence);
  const Presence& presence = room.presence;
  bool SectionTouched = false;
  const auto touch = [&] {
    if (!SectionTouched) change_log.Append("[", section.bytes, "]");
    SectionTouched = true;
  };
  for (const std::size_t i : UnsetFlags(presence.in_language)) {
    touch();
    const Text key(reference_keys[i], from_reference);
    std::string& quoted = room.quoted;
    quoted.assign(1, '"');
    reference.AppendValue(place, i, section, key, quoted);
    quoted.push_back('"');
    language.WriteValue(section, key, Text(quoted, from_reference));
    change_log.Append("  + ", key.bytes, "=", quoted);
  }
  for (const std::size_t j : UnsetFlags(presence.in_reference)) {
    touch();
    language.DeleteKey(section, Text(language_keys[j], language_keys.form()));
    change_log.Append("  - ", language_keys[j]);
  }
}

}  // namespace

void ReconcilePass(ReferenceKeys& reference, ProfileFile& language, ChangeLog& change_log) {
  change_log.Append();
  change_log.Append("### ", LogName(language.path()));
  PassRoom room;
  for (std::size_t place = 0; place < reference.Sections().size(); ++place)
    ReconcileSection(reference, language, place, change_log, room);
}

void ReconcileFile(ProfileStore& store, ReferenceKeys& reference, const std::string& language_path,
                   ChangeLog& change_log) {
  const std::unique_ptr<ProfileFile> language = store.Open(language_path);
  ReconcilePass(reference, *language, change_log);
  store.Save(*language);
}

}  // namespace kelvoran
