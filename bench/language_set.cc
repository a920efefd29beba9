/*
 * Builds the made-up texts for the benchmarks and renders them as language files. MakeCatalog
 * turns a key count, a section count and a seed into sections of keys and values; RenderReference
 * writes that catalog out, and RenderTranslation writes one language's drifted copy of it. The
 * catalog is read-only to both renderers, and each of the three functions runs its own Random, so
 * a translation depends on its arguments and not on what was rendered before it. The helpers take
 * that generator by reference, which makes the order of draws part of the output: adding, dropping
 * or moving one changes what comes after it.
 */
#include "bench/language_set.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <unordered_set>

namespace kelvoran::bench {

// Moves the state on by a fixed step and returns a scrambled copy of it. The shifts and
// multiplications touch only the copy, so neighbouring states still give unrelated-looking
// numbers; RenderTranslation relies on this, as its languages start one apart.
std::uint64_t Random::Next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Gives 0 to n - 1 for one draw. n must not be zero, since it is the divisor; callers that index a
// table pass its size.
std::size_t Random::Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

// The top 53 bits fit a double exactly, and scaling them by 2^-53 gives a value from 0 up to but
// not including 1. So p = 0 never succeeds and p = 1 always does, and either way one draw is used
// up.
bool Random::Chance(double p) { return static_cast<double>(Next() >> 11) * 0x1.0p-53 < p; }

namespace {

constexpr std::string_view kCrLf = "\r\n";

// Words of a program's user interface. None of them starts a surplus or an
// added key (see kSurplusPrefixes and the engine benchmark's "Added").
constexpr std::array<std::string_view, 120> kWords = {
    "Open",     "Save",     "Close",    "File",      "Edit",       "View",     "Help",
    "Tools",    "Window",   "Options",  "Settings",  "Cancel",     "Apply",    "Print",
    "Preview",  "Export",   "Import",   "Search",    "Replace",    "Find",     "Next",
    "Previous", "Delete",   "Insert",   "Copy",      "Paste",      "Cut",      "Undo",
    "Redo",     "Select",   "All",      "None",      "Name",       "Folder",   "Path",
    "Size",     "Date",     "Time",     "Type",      "Format",     "Font",     "Color",
    "Style",    "Page",     "Layout",   "Table",     "Row",        "Column",   "Cell",
    "Sheet",    "Chart",    "Image",    "Picture",   "Sound",      "Video",    "Music",
    "Player",   "Library",  "Account",  "User",      "Password",   "Login",    "Logout",
    "Server",   "Network",  "Connect",  "Download",  "Upload",     "Update",   "Version",
    "Status",   "Progress", "Error",    "Warning",   "Message",    "Question", "Confirm",
    "Button",   "Label",    "Title",    "Caption",   "Hint",       "Tooltip",  "Menu",
    "Toolbar",  "Panel",    "Dialog",   "Tab",       "List",       "Item",     "Group",
    "Filter",   "Sort",     "Order",    "Ascending", "Descending", "Zoom",     "Fit",
    "Width",    "Height",   "Left",     "Right",     "Top",        "Bottom",   "Center",
    "Language", "Keyboard", "Shortcut", "Backup",    "Restore",    "Archive",  "Project",
    "Document", "Template", "Report",   "Invoice",   "Customer",   "Contact",  "Address",
    "Phone",
};

constexpr std::array<std::string_view, 5> kSurplusPrefixes = {"Legacy", "Former", "Retired",
                                                              "Unused", "Obsolete"};

// Windows-1252 symbols a reference text may carry: ellipsis, en dash,
// copyright, registered, degree.
constexpr std::array<std::string_view, 5> kSymbols = {"\x85", "\x96", "\xA9", "\xAE", "\xB0"};

// The letters are indexed by byte, so each must be a single Windows-1252 byte; UTF-8 text here
// would be cut in the middle of a letter.
struct Letters {
  std::string_view consonants;
  std::string_view vowels;
  std::string_view accented;  // Windows-1252 letters of the language
};

// Letter profiles; the named languages take them in turn.
constexpr std::array<Letters, 10> kProfiles = {{
    {"bdfghklmnrstwz", "aeiou", "\xE4\xF6\xFC\xDF"},                     // German
    {"bcdfglmnprstv", "aeiou", "\xE9\xE8\xEA\xE0\xE7\xF4\xEE\xF9\x9C"},  // French
    {"bcdglmnprst", "aeiou", "\xE1\xE9\xED\xF3\xFA\xF1"},                // Spanish
    {"bcdfglmnprstvz", "aeiou", "\xE0\xE8\xE9\xEC\xF2\xF9"},             // Italian
    {"bcdfglmnprstv", "aeiou", "\xE3\xF5\xE1\xE2\xEA\xE7\xF3"},          // Portuguese
    {"bdghklmnprstvwz", "aeiou", "\xEB\xEF\xE9"},                        // Dutch
    {"bdfghjklmnprstv", "aeiouy", "\xE5\xE4\xF6"},                       // Swedish
    {"bdfghjklmnprstv", "aeiouy", "\xE6\xF8\xE5"},                       // Danish
    {"bdfghjklmnprstv", "aeiouy", "\xE6\xF8\xE5\xE9"},                   // Norwegian
    {"hjklmnprstv", "aeiouy", "\xE4\xF6"},                               // Finnish
}};

// The position is the language number, and it also picks the letter profile, modulo ten. The first
// ten names therefore have to stay in the order of kProfiles; Icelandic, at 10, wraps round to the
// German letters.
constexpr std::array<std::string_view, 40> kLanguageNames = {
    "German",
    "French",
    "Spanish",
    "Italian",
    "Portuguese",
    "Dutch",
    "Swedish",
    "Danish",
    "Norwegian",
    "Finnish",
    "Icelandic",
    "Catalan",
    "Galician",
    "Basque",
    "Irish",
    "Welsh",
    "Afrikaans",
    "Albanian",
    "Estonian",
    "Faroese",
    "Indonesian",
    "Malay",
    "Swahili",
    "Breton",
    "Luxembourgish",
    "Romansh",
    "Frisian",
    "Occitan",
    "Corsican",
    "Filipino",
    "BrazilianPortuguese",
    "MexicanSpanish",
    "CanadianFrench",
    "SwissGerman",
    "Scots",
    "Asturian",
    "Aragonese",
    "Walloon",
    "Sardinian",
    "Ladin",
};

// ASCII only: accented Windows-1252 bytes pass through both functions unchanged, whether char is
// signed or not.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The form in which MakeCatalog compares names, so that two differing only in case count as one.
std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

std::string_view Word(Random& random) { return kWords[random.Below(kWords.size())]; }

// Of 100 forms, 15 give a word and a number below 5000, 50 give two words and 35 give three.
// Repeats are possible; MakeCatalog resolves them.
std::string MakeKey(Random& random) {
  std::string key;
  const std::size_t form = random.Below(100);
  if (form < 15) {
    key += Word(random);
    key += std::to_string(random.Below(5000));
    return key;
  }
  const std::size_t words = form < 65 ? 2 : 3;
  for (std::size_t i = 0; i < words; ++i) key += Word(random);
  return key;
}

// The repeated 3 and 4 in the table make those lengths the most frequent. At least one word is
// present, so Below(value.size()) has a non-zero range. The quotes go on last, so that they
// enclose the placeholders and symbols too.
std::string MakeValue(Random& random) {
  static constexpr std::array<std::size_t, 9> kWordCounts = {1, 2, 3, 3, 3, 4, 4, 5, 6};
  const std::size_t words = kWordCounts[random.Below(kWordCounts.size())];
  std::string value;
  for (std::size_t i = 0; i < words; ++i) {
    if (i > 0) value += ' ';
    std::string word(Word(random));
    if (i > 0) word[0] = Lower(word[0]);
    value += word;
  }
  if (random.Chance(0.08)) value.insert(random.Below(value.size()), 1, '&');
  if (random.Chance(0.05)) value += random.Chance(0.5) ? " %s" : ": %d";
  if (random.Chance(0.03)) value += kSymbols[random.Below(kSymbols.size())];
  if (random.Chance(0.04)) value += random.Chance(0.5) ? "..." : "\x85";
  if (random.Chance(0.10)) value = '"' + value + '"';
  return value;
}

// May return a name already in use, more so in the one-word form; the caller makes it unique.
std::string MakeSectionName(Random& random) {
  switch (random.Below(4)) {
    case 0:
      return std::string("Dialog") + std::string(Word(random));
    case 1:
      return std::string(Word(random)) + "Page";
    case 2:
      return std::string(Word(random)) + std::string(Word(random));
    default:
      return std::string(Word(random));
  }
}

// A made-up word of about `length` letters in the letters of `letters`.
void AppendPseudoWord(std::string& out, std::size_t length, const Letters& letters, bool capital,
                      Random& random) {
  // Even positions take a consonant, odd ones a vowel or, 18 times in 100, an accented letter.
  // Exactly `length` bytes are added, none for zero.
  for (std::size_t i = 0; i < length; ++i) {
    char c;
    if (i % 2 == 0) {
      c = letters.consonants[random.Below(letters.consonants.size())];
    } else if (random.Chance(0.18)) {
      c = letters.accented[random.Below(letters.accented.size())];
    } else {
      c = letters.vowels[random.Below(letters.vowels.size())];
    }
    out += i == 0 && capital ? Upper(c) : c;
  }
}

// The reference value put into the language: words replaced by made-up
// ones a little longer, placeholders, accelerators and punctuation kept.
std::string Translate(std::string_view value, const Letters& letters, Random& random) {
  // Takes off the enclosing quotes; the caller decides afresh whether the translation is quoted.
  // The size test keeps a lone quote from counting as a pair.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  std::string out;
  std::size_t i = 0;
  while (i < value.size()) {
    // Without a further space find returns npos, which min cuts to the end of the value; i then
    // lands past the end and the loop stops.
    const std::size_t end = std::min(value.find(' ', i), value.size());
    const std::string_view token = value.substr(i, end - i);
    if (!out.empty()) out += ' ';
    if (token.empty() || token[0] == '%' || token == "...") {
      out += token;
    } else {
      // Splits the token into letters, an accelerator mark and a tail starting at the first other
      // byte. "Sa&ve..." has 4 letters, a mark and the tail "...", and becomes '&', a made-up word
      // of 4 to 7 letters, then "...". The mark moves to the front of the word wherever it stood.
      std::size_t letters_in_token = 0;
      bool accelerator = false;
      bool capital = false;
      std::string_view tail;
      for (std::size_t k = 0; k < token.size(); ++k) {
        const char c = token[k];
        if (c == '&') {
          accelerator = true;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
          if (letters_in_token == 0) capital = c <= 'Z';
          ++letters_in_token;
        } else {
          tail = token.substr(k);
          break;
        }
      }
      if (accelerator) out += '&';
      AppendPseudoWord(out, letters_in_token + random.Below(4), letters, capital, random);
      out += tail;
    }
    i = end + 1;
  }
  return out;
}

// Changes case only, so the result still folds to the same name and stays unique in its section.
// The key must not be empty, as the last form flips key[0].
std::string OtherCase(std::string key, Random& random) {
  switch (random.Below(3)) {
    case 0:
      for (char& c : key) c = Lower(c);
      break;
    case 1:
      for (char& c : key) c = Upper(c);
      break;
    default:
      key[0] = key[0] >= 'a' ? Upper(key[0]) : Lower(key[0]);
      break;
  }
  return key;
}

// Draws once per entry: 4 lines in 100 get " = ", one gets "= " and the other 95 a bare "=".
void AppendEntry(std::string& out, std::string_view key, std::string_view value, Random& random) {
  out += key;
  // Most lines are tight; some carry the spacing of a hand-edited file.
  const std::size_t spacing = random.Below(100);
  out += spacing < 4 ? " = " : spacing < 5 ? "= " : "=";
  out += value;
  out += kCrLf;
}

}  // namespace

// The sizes add up to exactly `keys`. Zero sections become one, and more sections than keys are
// cut to the number of keys; with no keys at all the sections stay, empty.
Catalog MakeCatalog(std::size_t keys, std::size_t sections, std::uint64_t seed) {
  Random random(seed);
  if (sections == 0) sections = 1;
  if (sections > keys && keys > 0) sections = keys;

  // Sizes: the message table takes a tenth, the rest is spread with
  // weights between 1 and 16, so small and large sections sit side by side.
  std::vector<std::size_t> sizes(sections, 0);
  std::size_t rest = keys;
  if (sections > 1) {
    sizes[0] = keys / 10;
    rest -= sizes[0];
    std::vector<std::uint64_t> weights(sections - 1);
    std::uint64_t total = 0;
    // The product of two draws favours small weights; with the additions a weight lies between 1
    // and 14.
    for (auto& w : weights) total += (w = 1 + random.Below(4) * random.Below(5) + random.Below(2));
    // Division rounds down, so a few keys are left over and go out one at a time from section 1
    // on, passing over section 0. For 100 keys in 4 sections, section 0 takes 10; weights 1, 5 and
    // 2 share the other 90 as 11, 56 and 22, and the one left makes the first of these 12.
    std::size_t given = 0;
    for (std::size_t i = 1; i < sections; ++i) {
      sizes[i] = static_cast<std::size_t>(rest * weights[i - 1] / total);
      given += sizes[i];
    }
    for (std::size_t i = 1; given < rest; i = i % (sections - 1) + 1, ++given) ++sizes[i];
  } else {
    sizes[0] = keys;
  }

  Catalog catalog(sections);
  // A taken name grows by the section's index until it is free: in section 7 "FilePage" becomes
  // "FilePage7", then "FilePage77".
  std::unordered_set<std::string> section_names;
  for (std::size_t s = 0; s < sections; ++s) {
    Section& section = catalog[s];
    section.name = s == 0 ? "Messages" : MakeSectionName(random);
    while (!section_names.insert(Folded(section.name)).second) section.name += std::to_string(s);
    // Keys need to be unique only within their section, so the set starts empty for each one. A
    // clash appends the last digit of k, again and again if needed.
    std::unordered_set<std::string> key_names;
    key_names.reserve(sizes[s] * 2);
    section.entries.reserve(sizes[s]);
    for (std::size_t k = 0; k < sizes[s]; ++k) {
      std::string key = MakeKey(random);
      while (!key_names.insert(Folded(key)).second) key += std::to_string(k % 10);
      section.entries.push_back({std::move(key), MakeValue(random)});
    }
  }
  return catalog;
}

// Draws here settle only comment lines and spacing; names and values come from the catalog. The
// changed seed keeps them from repeating the sequence MakeCatalog drew.
std::string RenderReference(const Catalog& catalog, std::uint64_t seed) {
  Random random(seed ^ 0x5EFE4E4CEull);
  std::string out;
  out += "; Texts of the program in English: the reference for every translation.";
  out += kCrLf;
  out += "; Encoding: Windows-1252. Keep a key's spelling when translating.";
  out += kCrLf;
  for (const Section& section : catalog) {
    out += kCrLf;
    out += '[';
    out += section.name;
    out += ']';
    out += kCrLf;
    for (const Entry& entry : section.entries) {
      if (random.Chance(0.005)) {
        out += "; ---- ";
        out += Word(random);
        out += ' ';
        out += Word(random);
        out += kCrLf;
      }
      AppendEntry(out, entry.key, entry.value, random);
    }
  }
  return out;
}

std::string RenderTranslation(const Catalog& catalog, std::size_t language, std::uint64_t seed,
                              const Drift& drift) {
  // Seed and language together set the start, so a file can be rendered alone or in any order with
  // the same result.
  Random random(seed * 0x100000001B3ull + language + 1);
  const Letters& letters = kProfiles[language % kProfiles.size()];
  const std::string name = TranslationFileName(language);
  // Cuts the four characters of ".lng". The title is a view into name, which must outlive it.
  const std::string_view title = std::string_view(name).substr(0, name.size() - 4);

  std::string out;
  out += "; ";
  out += title;
  out += " translation";
  out += kCrLf;
  out += "; Translators: please keep the line ends and the file's code page.";
  out += kCrLf;
  out += kCrLf;
  // A section only translators use; the reference never names it.
  out += "[TranslatorInfo]";
  out += kCrLf;
  out += "Author=";
  AppendPseudoWord(out, 5, letters, true, random);
  out += ' ';
  AppendPseudoWord(out, 8, letters, true, random);
  out += kCrLf;
  out += "Revision=" + std::to_string(1 + random.Below(400));
  out += kCrLf;

  std::size_t surplus = 0;
  for (const Section& section : catalog) {
    // Skips the header and everything under it, surplus keys included.
    if (random.Chance(drift.missing_section)) continue;
    out += kCrLf;
    if (random.Chance(0.05)) out += kCrLf;
    out += '[';
    out += section.name;
    out += ']';
    out += kCrLf;
    for (const Entry& entry : section.entries) {
      if (random.Chance(drift.comment)) {
        out += random.Chance(0.5) ? "; check this text" : "; shortened to fit the button";
        out += kCrLf;
      }
      // A key left out still has its chance of a surplus key after it, since that draw comes
      // outside this block.
      if (!random.Chance(drift.missing_key)) {
        std::string key =
            random.Chance(drift.other_case) ? OtherCase(entry.key, random) : entry.key;
        std::string value;
        // An untranslated value keeps the reference's own quotes; a translated one lost them in
        // Translate and is quoted one time in five.
        if (random.Chance(drift.untranslated)) {
          value = entry.value;
        } else {
          value = Translate(entry.value, letters, random);
          if (random.Chance(0.2)) value = '"' + value + '"';
        }
        AppendEntry(out, key, value, random);
      }
      if (random.Chance(drift.surplus_key)) {
        std::string key(kSurplusPrefixes[random.Below(kSurplusPrefixes.size())]);
        key += Word(random);
        // The counter runs through the whole file, so no two surplus keys in it are the same, even
        // in different sections.
        key += std::to_string(++surplus);
        std::string value;
        AppendPseudoWord(value, 4 + random.Below(8), letters, true, random);
        value += ' ';
        AppendPseudoWord(value, 3 + random.Below(8), letters, false, random);
        AppendEntry(out, key, value, random);
      }
    }
  }
  return out;
}

// Used both for the file on disk and for the title inside it, so the two agree. Past the 40 names
// the number counts from one: language 40 gives "Lang041.lng". Even a 20-digit number fits the
// buffer.
std::string TranslationFileName(std::size_t language) {
  if (language < kLanguageNames.size()) return std::string(kLanguageNames[language]) + ".lng";
  char name[32];
  std::snprintf(name, sizeof name, "Lang%03zu.lng", language + 1);
  return name;
}

}  // namespace kelvoran::bench
