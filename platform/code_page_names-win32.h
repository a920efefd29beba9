// Names and values between the file's wide text and the 8-bit code page in
// which they cross the seam, converted as the 8-bit functions convert them.
// A name whose code-page form lost characters is known again by where that
// form lies, so that a change is made with the spelling the file itself
// uses.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/profile/name_list.h"

namespace kelvoran {

class CodePageNames;

// The listings of one file whose names lost characters, kept with their
// wide forms for as long as the file lives; its names leave the registry
// with it.
class HandedOutNames {
 public:
  explicit HandedOutNames(CodePageNames& names) : names_(names) {}
  ~HandedOutNames();
  HandedOutNames(const HandedOutNames&) = delete;
  HandedOutNames& operator=(const HandedOutNames&) = delete;

 private:
  friend class CodePageNames;
  struct KeptListing {
    std::string narrow;
    std::wstring wide;
  };
  CodePageNames& names_;
  std::vector<std::unique_ptr<KeptListing>> kept_;
  std::vector<const char*> registered_;
};

class CodePageNames {
 public:
  // The file's spelling of a name handed out, or its code page's wide form.
  std::wstring WideName(std::string_view name) const;

  // A listing's names in the code page. Where a name loses characters, the
  // listing stays with `owner`, which learns its spelling.
  NameList Names(const std::wstring& listing, HandedOutNames& owner);

  // The last value read, when its code-page form lost characters: a caller
  // writes values it read, so the value passed on keeps its characters.
  void NoteValue(const std::string& narrow, const std::wstring& wide);
  // The value read, alone or in the quotation marks that the functions
  // strip on reading, stands for itself; anything else is code-page text.
  std::wstring WideValue(std::string_view value) const;

 private:
  friend class HandedOutNames;
  // By where the code-page form lies: two names that lost the same
  // characters ("????") are still told apart.
  struct Spelling {
    std::size_t size;
    std::wstring_view wide;
  };
  std::unordered_map<const char*, Spelling> spellings_;
  std::string last_value_;
  std::wstring last_value_wide_;
};

}  // namespace kelvoran
