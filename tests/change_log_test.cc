#include "reconciler/change_log.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/fake_store.h"

namespace kelvoran {
namespace {

// Held whole or handed to the store's new log as its blocks fill, the log
// is the same text.
TEST(ChangeLogTest, EveryLineEndsInCrLf) {
  for (const bool streamed : {false, true}) {
    FakeStore store;
    ChangeLog empty = streamed ? ChangeLog(store, "Kelvoran.log") : ChangeLog();
    empty.Save(store, "Kelvoran.log");
    EXPECT_EQ(store.Get("Kelvoran.log"), "") << streamed;

    ChangeLog change_log = streamed ? ChangeLog(store, "Kelvoran.log") : ChangeLog();
    change_log.Append();
    change_log.Append("### ", "German.lng");
    change_log.Append("  + K=\"\xE4\"");
    // A long log grows in blocks; no line is split between them, nor a line
    // longer than a block.
    const std::string long_value(300 << 10, 'v');
    change_log.Append("  + L=\"", long_value, "\"");
    change_log.Append("  + M=\"", long_value, "\"");
    change_log.Append("  - Old");
    EXPECT_EQ(change_log.size(), 6u);
    const std::size_t appends =
        std::count(store.events.begin(), store.events.end(), "append-log Kelvoran.log");
    EXPECT_EQ(appends, streamed ? 2u : 0u);
    change_log.Save(store, "Kelvoran.log");
    EXPECT_EQ(store.Get("Kelvoran.log"), "\r\n### German.lng\r\n  + K=\"\xE4\"\r\n  + L=\"" +
                                             long_value + "\"\r\n  + M=\"" + long_value +
                                             "\"\r\n  - Old\r\n")
        << streamed;
  }
}

}  // namespace
}  // namespace kelvoran
