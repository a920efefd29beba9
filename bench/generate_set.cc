// Writes a language set for the benchmarks:
//   generate_set --files N --keys K --seed S --out DIR [--sections M]
// DIR/custom.lng holds K keys over M sections (K / 100 unless given), and
// N translations beside it drift from it as language_set.h describes. The
// same arguments give the same bytes.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "bench/language_set.h"

namespace {

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: generate_set --files N --keys K --seed S --out DIR [--sections M]\n");
  std::exit(2);
}

std::uint64_t Number(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') Usage();
  return n;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "generate_set: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t files = 0, keys = 0, seed = 1, sections = 0;
  bool have_files = false, have_keys = false;
  std::filesystem::path out;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) Usage();
    const char* value = argv[++i];
    if (arg == "--files") {
      files = Number(value);
      have_files = true;
    } else if (arg == "--keys") {
      keys = Number(value);
      have_keys = true;
    } else if (arg == "--seed") {
      seed = Number(value);
    } else if (arg == "--sections") {
      sections = Number(value);
    } else if (arg == "--out") {
      out = value;
    } else {
      Usage();
    }
  }
  if (!have_files || !have_keys || out.empty()) Usage();
  if (sections == 0) sections = keys / 100 > 0 ? keys / 100 : 1;

  std::error_code error;
  std::filesystem::create_directories(out, error);
  if (error) {
    std::fprintf(stderr, "generate_set: cannot create %s: %s\n", out.c_str(),
                 error.message().c_str());
    return 1;
  }

  using namespace kelvoran::bench;
  const Catalog catalog = MakeCatalog(keys, sections, seed);
  WriteFile(out / "custom.lng", RenderReference(catalog, seed));
  for (std::uint64_t language = 0; language < files; ++language)
    WriteFile(out / TranslationFileName(language), RenderTranslation(catalog, language, seed));
  return 0;
}
