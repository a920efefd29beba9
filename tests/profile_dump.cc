// Prints each file named on the command line as the profile functions read
// it, one line per value: "[section] key=value". Two files that print the
// same are the same to every program that reads them through those functions.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/disk_store.h"

int main(int argc, char** argv) {
  try {
    kelvoran::DiskStore store;
    for (int i = 1; i < argc; ++i) {
      const std::unique_ptr<kelvoran::ProfileFile> file = store.Open(argv[i]);
      std::string out;
      for (const std::string_view section : file->ListSections()) {
        out.append("[").append(section).append("]\n");
        for (const std::string_view key : file->ListKeys(section))
          out.append(key).append("=").append(file->ReadValue(section, key)).append("\n");
      }
      std::fwrite(out.data(), 1, out.size(), stdout);
    }
    return 0;
  } catch (const std::exception& e) {
    std::printf("%s\n", e.what());
    return 1;
  }
}
