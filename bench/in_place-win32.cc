// The yardstick of the Windows benchmark: the reconciliation as the profile
// functions make it in place, with no copy, no check and no log: each key
// the reference has and a language file lacks is written into the file
// itself, each surplus key deleted from it. Run in the language folder.
#include <windows.h>

#include <string>
#include <vector>

namespace {

std::vector<std::wstring> Items(const std::wstring& listing) {
  std::vector<std::wstring> items;
  for (std::size_t at = 0; at < listing.size();) {
    const std::size_t end = listing.find(L'\0', at);
    if (end == at || end == std::wstring::npos) break;
    items.push_back(listing.substr(at, end - at));
    at = end + 1;
  }
  return items;
}

std::wstring Read(const wchar_t* section, const wchar_t* key, const std::wstring& path) {
  std::wstring buffer(1 << 16, L'\0');
  const DWORD length = GetPrivateProfileStringW(section, key, L"", buffer.data(),
                                                static_cast<DWORD>(buffer.size()), path.c_str());
  buffer.resize(length);
  return buffer;
}

bool Has(const std::vector<std::wstring>& names, const std::wstring& name) {
  for (const std::wstring& n : names)
    if (CompareStringOrdinal(n.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) return true;
  return false;
}

}  // namespace

int main() {
  wchar_t folder[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, folder);
  const std::wstring base = std::wstring(folder) + L"\\";
  const std::wstring reference = base + L"custom.lng";
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW((base + L"*.lng").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return 0;
  std::vector<std::wstring> files;
  do {
    if (CompareStringOrdinal(entry.cFileName, -1, L"custom.lng", -1, TRUE) != CSTR_EQUAL)
      files.push_back(base + entry.cFileName);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  for (const std::wstring& file : files) {
    for (const std::wstring& section : Items(Read(nullptr, nullptr, reference))) {
      const std::vector<std::wstring> wanted = Items(Read(section.c_str(), nullptr, reference));
      const std::vector<std::wstring> held = Items(Read(section.c_str(), nullptr, file));
      for (const std::wstring& key : wanted)
        if (!Has(held, key)) {
          const std::wstring value = L"\"" + Read(section.c_str(), key.c_str(), reference) + L"\"";
          WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), file.c_str());
        }
      for (const std::wstring& key : held)
        if (!Has(wanted, key))
          WritePrivateProfileStringW(section.c_str(), key.c_str(), nullptr, file.c_str());
    }
  }
  return 0;
}
