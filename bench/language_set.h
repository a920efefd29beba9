// Realistic language sets for the benchmarks: a catalogue of sections and
// keys, rendered once as the reference file and once per translation, each
// translation drifting from the reference the way real ones do (keys not yet
// translated, keys the program no longer has, keys typed in another letter
// case, translators' comments, 8-bit text). A seed decides every byte, so a
// set is regenerated identically on every machine: the random numbers and
// their ranges are our own, not the standard library's distributions, whose
// results differ between implementations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvoran::bench {

// splitmix64: tiny, fast and the same everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();
  // Uniform in [0, n); n > 0.
  std::size_t Below(std::size_t n);
  // True with probability p.
  bool Chance(double p);

 private:
  std::uint64_t state_;
};

struct Entry {
  std::string key;
  std::string value;  // as the reference file holds it, quotes included
};

struct Section {
  std::string name;
  std::vector<Entry> entries;
};

using Catalog = std::vector<Section>;

// `keys` keys over `sections` sections (at least one). Section sizes vary
// widely around the mean, and the first section is a program's message
// table holding about a tenth of all keys, so that big sections are
// exercised too. Keys are unique within a section, letter case ignored;
// lines come out at about 40 bytes.
Catalog MakeCatalog(std::size_t keys, std::size_t sections, std::uint64_t seed);

// The reference file: a comment block on top, a blank line between
// sections, now and then a comment, CR LF line ends.
std::string RenderReference(const Catalog& catalog, std::uint64_t seed);

// How far a translation has drifted from the reference; each a probability.
struct Drift {
  double missing_key = 0.03;       // a reference key not translated yet
  double surplus_key = 0.01;       // after a key: one the program dropped
  double other_case = 0.01;        // a key spelled in another letter case
  double missing_section = 0.005;  // a whole section not translated yet
  double untranslated = 0.05;      // the English value kept
  double comment = 0.01;           // a translator's comment before an entry
};

// Translation number `language` (0-based) of the catalogue: its values in
// the 8-bit letters of that language, CR LF line ends.
std::string RenderTranslation(const Catalog& catalog, std::size_t language, std::uint64_t seed,
                              const Drift& drift = {});

// "German.lng", "French.lng", ... and, past the named languages,
// "Lang041.lng" onwards.
std::string TranslationFileName(std::size_t language);

}  // namespace kelvoran::bench
