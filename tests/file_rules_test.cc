// The verdict on a file, from what its read found, for each role: whether
// an operation, a change and a save that writes nothing may go on.
#include "seam/file_rules.h"

#include <gtest/gtest.h>

#include <functional>

#include "seam/failure.h"

namespace kelvoran {
namespace {

// What the verdict lets through: "" where it throws nothing, else its text.
std::string Outcome(const std::function<void()>& check) {
  // Only Failure is turned into text. An exception of another type leaves this function and fails
  // the test instead of passing for a verdict.
  try {
    check();
    return "";
  } catch (const Failure& failure) {
    return failure.what();
  }
}

// Each row feeds one finding to a new verdict on a file named "f" and compares the texts of four
// checks, where "" means the check let it pass. For the reference that cannot be read,
// CheckTrusted gives "Unable to read f: No", CheckWritable gives "Unable to write to f: No", and
// the other two give nothing.
TEST(FileRulesTest, WhatAReadTellsTheRun) {
  const struct {
    const char* title;
    // Plays the part of the read: it reports to the verdict what was found, through Decoded,
    // Unreadable or Refuse.
    std::function<void(FileVerdict&)> found;
    FileRole role;
    // The expected texts of CheckTrusted, CheckWritable and CheckInStep, in that order.
    std::string operation, change, in_step;
    // The expected text of CheckNotRefused. The default lets a row leave it out, so only the two
    // rows that call Refuse spell it.
    std::string refused = "";
  } cases[] = {
      {"read whole", [](FileVerdict& v) { v.Decoded(TextEncoding::kEightBit, true, false); },
       FileRole::kLanguageFile, "", "", ""},
      {"UTF-16 with its mark, read whole",
       [](FileVerdict& v) { v.Decoded(TextEncoding::kUtf16LittleEndian, true, true); },
       FileRole::kReference, "", "", ""},
      {"broken UTF-16",
       [](FileVerdict& v) { v.Decoded(TextEncoding::kUtf16LittleEndian, false, false); },
       FileRole::kLanguageFile, "", "Unable to write to f: the text is not valid UTF-16", ""},
      {"a broken reference",
       [](FileVerdict& v) { v.Decoded(TextEncoding::kUtf16BigEndian, false, false); },
       FileRole::kReference, "Unable to read f: the text is not valid UTF-16",
       "Unable to write to f: the text is not valid UTF-16", ""},
      {"UTF-16 that lost its mark",
       [](FileVerdict& v) { v.Decoded(TextEncoding::kEightBit, true, true); },
       FileRole::kLanguageFile, "", "Unable to write to f: UTF-16 text without a byte-order mark",
       ""},
      {"a text the store would not write back",
       [](FileVerdict& v) { v.Decoded(TextEncoding::kUtf8WithMark, true, false, "a NUL"); },
       FileRole::kReference, "Unable to read f: a NUL", "Unable to write to f: a NUL", ""},
      {"a language file that cannot be read", [](FileVerdict& v) { v.Unreadable("No"); },
       FileRole::kLanguageFile, "", "Unable to write to f: No", "Unable to write to f: No"},
      {"a reference that cannot be read", [](FileVerdict& v) { v.Unreadable("No"); },
       FileRole::kReference, "Unable to read f: No", "Unable to write to f: No", ""},
      {"a language file refused", [](FileVerdict& v) { v.Refuse("twin"); }, FileRole::kLanguageFile,
       "", "Unable to write to f: twin", "", "Unable to write to f: twin"},
      {"a reference refused", [](FileVerdict& v) { v.Refuse("twin"); }, FileRole::kReference, "",
       "Unable to write to f: twin", "", "Unable to read f: twin"},
  };
  for (const auto& c : cases) {
    FileVerdict verdict("f", c.role);
    c.found(verdict);
    // The four checks run on one verdict, so a check that throws must leave it able to answer the
    // next ones.
    EXPECT_EQ(Outcome([&] { verdict.CheckTrusted(); }), c.operation) << c.title;
    EXPECT_EQ(Outcome([&] { verdict.CheckWritable(); }), c.change) << c.title;
    EXPECT_EQ(Outcome([&] { verdict.CheckInStep(); }), c.in_step) << c.title;
    EXPECT_EQ(Outcome([&] { verdict.CheckNotRefused(); }), c.refused) << c.title;
  }
}

}  // namespace
}  // namespace kelvoran
