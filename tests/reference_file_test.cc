// The reference's key lists and values as pass after pass reads them: the
// same as the file's own listing and values, whether a list was kept from
// the pass before, shared by passes that run together, or listed again.
#include "reconciler/reference_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "seam/string_list.h"
#include "tests/fake_store.h"

namespace kelvoran {
namespace {

// Keys of [Long]: more than the lists a pass keeps or passes share may
// count, so that it is listed again for every pass.
constexpr std::size_t kLongKeys = 150'000;

std::string ReferenceText() {
  std::string text = "[A]\r\na=1\r\nb=\"two\"\r\n[Rep]\r\nx=1\r\nX=2\r\ny=\r\n[Long]\r\n";
  for (std::size_t k = 0; k < kLongKeys; ++k) {
    const std::string n = std::to_string(k);
    text.append("k").append(n).append("=v").append(n).append("\r\n");
  }
  return text + "K7=again\r\n[Z]\r\nz=last\r\n";
}

std::size_t Count(const std::vector<std::string>& events, const std::string& event) {
  std::size_t n = 0;
  for (const std::string& e : events) n += e == event;
  return n;
}

TEST(ReferenceFileTest, EveryPassReadsTheListsAndValuesAsTheFileGivesThem) {
  struct Case {
    const char* name;
    unsigned share;  // passes that keep lists at once
    bool shared;     // the listings shared by passes that run together
  };
  for (const Case c : {Case{"one pass at a time", 1, false}, Case{"passes together", 2, true}}) {
    SCOPED_TRACE(c.name);
    FakeStore store;
    store.Put("/l/custom.lng", ReferenceText());
    store.Put("/l/same.lng", ReferenceText());
    const std::unique_ptr<ProfileFile> same = store.Open("/l/same.lng");
    ReferenceFile reference(store.Open("/l/custom.lng"));
    if (c.shared) {
      reference.Sections();
      reference.ShareListings();
    }
    ReferenceKeys keys(reference, c.share);
    const std::vector<bool> repeats = {false, true, true, false};
    for (int pass = 0; pass < 3; ++pass) {
      SCOPED_TRACE(pass);
      const NameList& sections = keys.Sections();
      ASSERT_EQ(sections, same->ListSections());
      for (std::size_t i = 0; i < sections.size(); ++i) {
        const Text section(sections[i], sections.form());
        const NameList listed = same->ListKeys(section);
        const StringList& list = keys.Keys(i);
        ASSERT_EQ(list.names(), listed);
        // Whether a list repeats a key is found once, by the first pass's
        // search, and known from then on.
        if (pass > 0) {
          EXPECT_EQ(list.RepeatsFound(), std::optional<bool>(repeats[i])) << i;
        }
        EXPECT_EQ(list.AnyRepeated(), repeats[i]) << i;
        for (std::size_t k = 0; k < list.size(); ++k) {
          if (k >= 10 && k % 997 != 0 && k + 1 != list.size()) continue;
          const Text key(list[k], list.form());
          std::string value = "\"", read = "\"";
          keys.AppendValue(i, k, section, key, value);
          read += same->ReadValue(section, key);
          EXPECT_EQ(value, read) << i << " " << k;
        }
      }
    }
    // The small lists are listed once for every pass, the long one for each.
    EXPECT_EQ(Count(store.events, "keys /l/custom.lng [A]"), 1u);
    EXPECT_EQ(Count(store.events, "keys /l/custom.lng [Rep]"), 1u);
    EXPECT_EQ(Count(store.events, "keys /l/custom.lng [Long]"), 3u);
  }
}

}  // namespace
}  // namespace kelvoran
