#include "reconciler/reconcile.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "seam/helper_thread.h"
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

void ReconcileParts(ReferenceKeys& first, ReferenceKeys& second, ProfileFile& language,
                    FileParts& parts, ChangeLog& change_log) {
  change_log.Append();
  change_log.Append("### ", LogName(language.path()));
  const NameList& sections = first.Sections();
  const std::size_t count = sections.size();
  // Which part each section's operations reach, as the file's own would:
  // a part only ever gains the sections the file lacked, in the last part.
  std::vector<unsigned char> part_of(count);
  for (std::size_t place = 0; place < count; ++place)
    part_of[place] = static_cast<unsigned char>(
        std::min<std::size_t>(parts.PartOf(Text(sections[place], sections.form())), 1));
  struct PartPass {
    ChangeLog log;
    std::vector<std::pair<std::size_t, ChangeLog::Mark>> ends;  // of each section that logged
    std::exception_ptr failure;
    std::size_t failed_at = SIZE_MAX;
  };
  PartPass passes[2];
  const auto pass = [&](std::size_t k, ReferenceKeys& reference) {
    PartPass& part = passes[k];
    PassRoom room;
    std::size_t place = 0;
    try {
      for (; place < count; ++place) {
        if (part_of[place] != k) continue;
        const std::size_t lines = part.log.size();
        ReconcileSection(reference, parts.part(k), place, part.log, room);
        if (part.log.size() != lines) part.ends.emplace_back(place, part.log.End());
      }
    } catch (...) {
      part.failure = std::current_exception();
      part.failed_at = place;
    }
  };
  std::thread helper;
  try {
    helper = StartHelperThread([&] { pass(1, second); });
  } catch (const std::system_error&) {
    // The second part after the first, then.
  }
  pass(0, first);
  if (helper.joinable())
    helper.join();
  else
    pass(1, second);
  const std::size_t failed = passes[1].failed_at < passes[0].failed_at ? 1 : 0;
  if (passes[failed].failure) std::rethrow_exception(passes[failed].failure);
  ChangeLog::Mark at[2];
  std::size_t next[2] = {0, 0};
  for (;;) {
    const bool more[2] = {next[0] < passes[0].ends.size(), next[1] < passes[1].ends.size()};
    if (!more[0] && !more[1]) break;
    const std::size_t k =
        !more[0] || (more[1] && passes[1].ends[next[1]].first < passes[0].ends[next[0]].first);
    const ChangeLog::Mark end = passes[k].ends[next[k]++].second;
    change_log.AppendRange(passes[k].log, at[k], end);
    at[k] = end;
  }
}

void ReconcileFile(ProfileStore& store, ReferenceKeys& reference, const std::string& language_path,
                   ChangeLog& change_log) {
  const std::unique_ptr<ProfileFile> language = store.Open(language_path);
  ReconcilePass(reference, *language, change_log);
  store.Save(*language);
}

}  // namespace kelvoran
