#include "reconciler/change_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/failure.h"

namespace kelvoran {
namespace {

namespace fs = std::filesystem;

std::string Get(const fs::path& path) {
  std::ostringstream s;
  s << std::ifstream(path, std::ios::binary).rdbuf();
  return s.str();
}

TEST(ChangeLogTest, LinesEndInCrLfAndAreSavedWhole) {
  char name[] = "/tmp/kelvoran-log-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const fs::path dir = name, log = dir / "Kelvoran.log";
  std::ofstream(log) << "an earlier, longer log that must be replaced";

  ChangeLog empty;
  empty.Save(log.string());
  EXPECT_EQ(fs::file_size(log), 0u);

  ChangeLog change_log;
  change_log.Append({});
  change_log.Append({"### ", "German.lng"});
  change_log.Append({"  + K=\"\xE4\""});
  change_log.Save(log.string());
  EXPECT_EQ(Get(log), "\r\n### German.lng\r\n  + K=\"\xE4\"\r\n");

  // A log that cannot be replaced keeps the earlier one.
  fs::remove(log);
  fs::create_directory(log);
  try {
    change_log.Save(log.string());
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.message(), "Cannot create file " + log.string());
  }
  EXPECT_TRUE(fs::is_directory(log));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvoran
