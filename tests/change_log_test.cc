#include "reconciler/change_log.h"

#include <gtest/gtest.h>

#include "tests/fake_store.h"

namespace kelvoran {
namespace {

TEST(ChangeLogTest, EveryLineEndsInCrLf) {
  FakeStore store;
  ChangeLog empty;
  empty.Save(store, "Kelvoran.log");
  EXPECT_EQ(store.Get("Kelvoran.log"), "");

  ChangeLog change_log;
  change_log.Append({});
  change_log.Append({"### ", "German.lng"});
  change_log.Append({"  + K=\"\xE4\""});
  // A long log grows in blocks; no line is split between them.
  const std::string long_value(300 << 10, 'v');
  change_log.Append({"  + L=\"", long_value, "\""});
  change_log.Append({"  - Old"});
  EXPECT_EQ(change_log.size(), 5u);
  change_log.Save(store, "Kelvoran.log");
  EXPECT_EQ(store.Get("Kelvoran.log"),
            "\r\n### German.lng\r\n  + K=\"\xE4\"\r\n  + L=\"" + long_value + "\"\r\n  - Old\r\n");
}

}  // namespace
}  // namespace kelvoran
