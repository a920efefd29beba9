// The run and the file pass on the in-memory store: what they ask of the
// store, in which order, and what a failure leaves.
#include "reconciler/reconcile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "reconciler/change_log.h"
#include "reconciler/reference_file.h"
#include "reconciler/run_driver.h"
#include "seam/failure.h"
#include "tests/fake_store.h"

namespace kelvoran {
namespace {

const std::string kDir = "/lang/";

std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (const std::string_view line : lines) text.append(line).append("\r\n");
  return text;
}

// What a run did: the store's events, and what it says after a failure.
struct Outcome {
  std::vector<std::string> events;
  std::string failure;  // empty: none
  std::string first_failure;
};

Outcome RunOn(FakeStore& store, unsigned workers = 1) {
  Outcome outcome;
  try {
    Run(store, kDir, LogKept::kInStore, workers);
  } catch (const Failure& f) {
    outcome.failure = f.what();
    const std::optional<FailureText> first = store.EndAfterFailure();
    outcome.first_failure = first ? std::string(first->message) : outcome.failure;
  }
  outcome.events = store.events;
  return outcome;
}

bool Mentions(const std::vector<std::string>& events, const std::string& text) {
  for (const std::string& event : events)
    if (event.find(text) != std::string::npos) return true;
  return false;
}

TEST(ReconcileTest, EachChangeComesBeforeItsLogLineAndAdditionsBeforeDeletions) {
  FakeStore store;
  store.Put(kDir + "custom.lng", Lines({"[S]", "a=1", "b=2", "c=3", "[T]", "t=1"}));
  store.Put(kDir + "x.lng", Lines({"[S]", "z=9", "b=x", "y=8", "[T]", "T=0"}));
  ChangeLog change_log;
  // Each event with the number of log lines there were when it happened.
  std::vector<std::string> timeline;
  store.on_event = [&](const std::string& event) {
    timeline.push_back(event + " | " + std::to_string(change_log.size()));
  };
  ReferenceFile reference(store.Open(kDir + "custom.lng"));
  ReferenceKeys keys(reference);
  ReconcileFile(store, keys, kDir + "x.lng", change_log);
  EXPECT_EQ(timeline, (std::vector<std::string>{
                          "sections /lang/custom.lng | 2",
                          "keys /lang/custom.lng [S] | 2",
                          "keys /lang/x.lng [S] | 2",
                          "read /lang/custom.lng [S] a | 3",
                          "write /lang/x.lng [S] a=\"1\" | 3",
                          "read /lang/custom.lng [S] c | 4",
                          "write /lang/x.lng [S] c=\"3\" | 4",
                          "delete /lang/x.lng [S] z | 5",
                          "delete /lang/x.lng [S] y | 6",
                          "keys /lang/custom.lng [T] | 7",
                          "keys /lang/x.lng [T] | 7",
                          "save /lang/x.lng | 7",
                      }));
  EXPECT_EQ(store.Get(kDir + "x.lng"), Lines({"[S]", "b=x", "a=\"1\"", "c=\"3\"", "[T]", "T=0"}));
  change_log.Save(store, "Kelvoran.log");
  EXPECT_EQ(store.Get("Kelvoran.log"),
            Lines({"", "### x.lng", "[S]", "  + a=\"1\"", "  + c=\"3\"", "  - z", "  - y"}));
}

TEST(ReconcileTest, ARunSavesEveryFileThenTheLog) {
  FakeStore store;
  store.Put(kDir + "custom.lng", Lines({"[S]", "k=v"}));
  store.Put(kDir + "a.lng", Lines({"[S]"}));
  store.Put(kDir + "in-step.lng", Lines({"[s]", "K=w"}));
  store.Put(kDir + "readme.txt", Lines({"[S]"}));
  const Outcome outcome = RunOn(store);
  ASSERT_EQ(outcome.failure, "");
  // Before anything is read, the log's place is made sure of.
  EXPECT_EQ(outcome.events.front(), "prepare-log Kelvoran.log");
  std::vector<std::string> saves;
  for (const std::string& event : outcome.events)
    if (event.starts_with("save") || event == "finish") saves.push_back(event);
  // The file in step has nothing to write.
  EXPECT_EQ(saves,
            (std::vector<std::string>{"save /lang/a.lng", "finish", "save-log Kelvoran.log"}));
  EXPECT_FALSE(Mentions(outcome.events, "readme"));
  EXPECT_EQ(store.Get("Kelvoran.log"),
            Lines({"", "### a.lng", "[S]", "  + k=\"v\"", "", "### in-step.lng"}));

  FakeStore empty;
  empty.Put(kDir + "custom.lng", Lines({"[S]", "k=v"}));
  ASSERT_EQ(RunOn(empty).failure, "");
  EXPECT_EQ(empty.Get("Kelvoran.log"), "");
}

TEST(ReconcileTest, TheFirstFailureEndsTheRunBeforeAnythingAfterIt) {
  const struct {
    const char* title;
    std::function<void(FakeStore&)> fail;
    std::string reported, first;
    bool a_saved;
  } cases[] = {
      {"a write fails",
       [](FakeStore& s) { s.FailOn("write /lang/b.lng [S] k=\"v\"", "Unable to write to b"); },
       "Unable to write to b", "Unable to write to b", true},
      {"a save fails", [](FakeStore& s) { s.FailOn("save /lang/b.lng", "Unable to write to b"); },
       "Unable to write to b", "Unable to write to b", true},
      // A save that fails in the background is found at the next save, and
      // the next file is not written.
      {"a save fails later",
       [](FakeStore& s) { s.FailSaveLater("/lang/a.lng", "Unable to write to a"); },
       "Unable to write to a", "Unable to write to a", false},
      // A failure found while that save is still under way comes second:
      // the entry point reports the save's.
      {"a save fails later, then a write fails",
       [](FakeStore& s) {
         s.FailSaveLater("/lang/a.lng", "Unable to write to a");
         s.FailOn("write /lang/b.lng [S] k=\"v\"", "Unable to write to b");
       },
       "Unable to write to b", "Unable to write to a", false},
  };
  for (const auto& c : cases) {
    FakeStore store;
    store.Put(kDir + "custom.lng", Lines({"[S]", "k=v"}));
    for (const char* name : {"a.lng", "b.lng", "c.lng"}) store.Put(kDir + name, Lines({"[S]"}));
    store.Put("Kelvoran.log", "earlier");
    c.fail(store);
    const Outcome outcome = RunOn(store);
    EXPECT_EQ(outcome.failure, c.reported) << c.title;
    EXPECT_EQ(outcome.first_failure, c.first) << c.title;
    EXPECT_EQ(store.Get(kDir + "a.lng") != Lines({"[S]"}), c.a_saved) << c.title;
    EXPECT_EQ(store.Get(kDir + "b.lng"), Lines({"[S]"})) << c.title;
    EXPECT_FALSE(Mentions(outcome.events, "c.lng")) << c.title;
    EXPECT_FALSE(Mentions(outcome.events, "save-log")) << c.title;
    EXPECT_EQ(store.Get("Kelvoran.log"), "earlier") << c.title;
  }
}

// Holds a pass at one event until another pass's event has come, so that
// passes end in an order of the test's choosing.
class Hold {
 public:
  // The event `held` waits for `until`.
  Hold(FakeStore& store, std::string held, std::string until)
      : held_(std::move(held)), until_(std::move(until)) {
    store.on_event = [this](const std::string& event) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (event == until_) {
        came_ = true;
        changed_.notify_all();
      }
      // Bounded, so that a run that never gets there fails rather than hangs.
      if (event == held_)
        timed_out_ = !changed_.wait_for(lock, std::chrono::seconds(10), [this] { return came_; });
    };
  }
  bool timed_out() const { return timed_out_; }

 private:
  std::string held_, until_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool came_ = false, timed_out_ = false;
};

std::vector<std::string> Starting(const std::vector<std::string>& events, std::string_view with) {
  std::vector<std::string> found;
  for (const std::string& event : events)
    if (event.starts_with(with)) found.push_back(event);
  return found;
}

std::vector<std::string> Of(const std::vector<std::string>& events, std::string_view path) {
  std::vector<std::string> found;
  for (const std::string& event : events)
    if (event.find(path) != std::string::npos) found.push_back(event);
  return found;
}

constexpr const char* kSet[] = {"a.lng", "b.lng", "c.lng", "in-step.lng", "d.lng", "e.lng"};

// The set of kSet: each file but one lacks a key and holds a surplus one.
void PutSet(FakeStore& store) {
  store.Put(kDir + "custom.lng", Lines({"[S]", "k=v", "[T]", "t=w"}));
  for (const char* name : kSet)
    store.Put(kDir + name, std::string_view(name) == "in-step.lng"
                               ? Lines({"[S]", "k=1", "[T]", "t=2"})
                               : Lines({"[S]", "old=1", "[T]", "t=2"}));
  store.Put("Kelvoran.log", "earlier");
}

// Passes that run together, one of them held until a later one has made
// its save: the saves and the log's parts come in the files' order all the
// same, and each file's pass is the one a run on one thread makes.
TEST(ReconcileTest, PassesThatRunTogetherSaveAndLogInTheFilesOrder) {
  FakeStore alone;
  PutSet(alone);
  ASSERT_EQ(RunOn(alone).failure, "");
  FakeStore store;
  PutSet(store);
  Hold hold(store, "keys /lang/a.lng [S]", "prepare /lang/d.lng");
  const Outcome outcome = RunOn(store, 4);
  ASSERT_EQ(outcome.failure, "");
  EXPECT_FALSE(hold.timed_out());
  // a's pass ended after d's.
  const auto place = [&](const std::string& event) {
    return std::find(outcome.events.begin(), outcome.events.end(), event) - outcome.events.begin();
  };
  EXPECT_LT(place("prepare /lang/d.lng"), place("prepare /lang/a.lng"));
  EXPECT_EQ(
      Starting(outcome.events, "commit"),
      (std::vector<std::string>{"commit /lang/a.lng", "commit /lang/b.lng", "commit /lang/c.lng",
                                "commit /lang/d.lng", "commit /lang/e.lng"}));
  EXPECT_EQ(outcome.events.back(), "save-log Kelvoran.log");
  EXPECT_EQ(store.Get("Kelvoran.log"), alone.Get("Kelvoran.log"));
  for (const char* name : kSet) {
    EXPECT_EQ(store.Get(kDir + name), alone.Get(kDir + name)) << name;
    std::vector<std::string> one_thread = Of(alone.events, name);
    std::replace(one_thread.begin(), one_thread.end(), "save /lang/" + std::string(name),
                 "prepare /lang/" + std::string(name));
    std::vector<std::string> together = Of(outcome.events, name);
    together.erase(
        std::remove(together.begin(), together.end(), "commit /lang/" + std::string(name)),
        together.end());
    EXPECT_EQ(together, one_thread) << name;
  }
}

// The first failure in the files' order is the one reported, wherever the
// passes were when it came: every file before it is saved, and it and every
// file after it stay as they were, their new texts dropped uncommitted.
TEST(ReconcileTest, PassesThatRunTogetherReportTheFirstFailureInTheFilesOrder) {
  const std::string write_b = "write /lang/b.lng [S] k=\"v\"";
  const std::string write_c = "write /lang/c.lng [S] k=\"v\"";
  const std::string fail_b = "Unable to write to b", fail_c = "Unable to write to c";
  const struct {
    const char* title;
    std::vector<std::pair<std::string, std::string>> fail;  // events that fail, and how
    std::string held, until;                                // a pass held until another's event
    std::string reported;
    std::size_t saved;  // the files of kSet before this place are saved
  } cases[] = {
      {"a write in the middle fails", {{write_c, fail_c}}, "", "", fail_c, 2},
      {"a commit in the middle fails", {{"commit /lang/c.lng", fail_c}}, "", "", fail_c, 2},
      {"the first file fails",
       {{"prepare /lang/a.lng", "Unable to write to a"}},
       "",
       "",
       "Unable to write to a",
       0},
      {"the last file fails",
       {{"commit /lang/e.lng", "Unable to write to e"}},
       "",
       "",
       "Unable to write to e",
       5},
      // c fails while a is still in its pass; a and b are saved after it.
      {"a later file's failure found first",
       {{write_c, fail_c}},
       "keys /lang/a.lng [S]",
       write_c,
       fail_c,
       2},
      // ... and is not reported when an earlier file fails after it.
      {"a later file's failure found first, then an earlier one's",
       {{write_c, fail_c}, {write_b, fail_b}},
       "keys /lang/b.lng [S]",
       write_c,
       fail_b,
       1},
  };
  for (const auto& c : cases) {
    FakeStore store;
    PutSet(store);
    for (const auto& [event, message] : c.fail) store.FailOn(event, message);
    std::optional<Hold> hold;
    if (!c.held.empty()) hold.emplace(store, c.held, c.until);
    const Outcome outcome = RunOn(store, 3);
    EXPECT_EQ(outcome.failure, c.reported) << c.title;
    if (hold) {
      EXPECT_FALSE(hold->timed_out()) << c.title;
    }
    const std::string failed_commit = c.fail.front().first;
    for (std::size_t i = 0; i < std::size(kSet); ++i) {
      const std::string path = kDir + kSet[i];
      const bool saved = store.Get(path) != Lines({"[S]", "old=1", "[T]", "t=2"});
      if (std::string_view(kSet[i]) != "in-step.lng") {
        EXPECT_EQ(saved, i < c.saved) << c.title << ": " << kSet[i];
      }
      // A file at or after the failure is never put in place.
      if (i >= c.saved && failed_commit != "commit " + path) {
        EXPECT_FALSE(Mentions(outcome.events, "commit " + path)) << c.title << ": " << kSet[i];
      }
    }
    // Every new text made is either put in place or dropped.
    for (const std::string& prepared : Starting(outcome.events, "prepare ")) {
      const std::string path = prepared.substr(8);
      EXPECT_NE(Mentions(outcome.events, "commit " + path) && failed_commit != "commit " + path,
                Mentions(outcome.events, "drop " + path))
          << c.title << ": " << path;
    }
    EXPECT_FALSE(Mentions(outcome.events, "save-log")) << c.title;
    EXPECT_EQ(store.Get("Kelvoran.log"), "earlier") << c.title;
  }
}

// A file much smaller than the reference may lack most of its keys and
// take far more than its own size in its pass, as it adds them: two such
// passes do not run together.
TEST(ReconcileTest, PassesOfFilesMuchSmallerThanTheReferenceRunOneAfterAnother) {
  const struct {
    std::size_t comment;  // the reference's, in bytes
    bool together;
  } cases[] = {{10, true}, {1 << 20, false}};
  for (const auto& c : cases) {
    FakeStore store;
    store.Put(kDir + "custom.lng", Lines({"[S]", "k=v", "; " + std::string(c.comment, 'x')}));
    for (const char* name : {"a.lng", "b.lng", "c.lng"}) store.Put(kDir + name, Lines({"[S]"}));
    const Outcome outcome = RunOn(store, 3);
    ASSERT_EQ(outcome.failure, "") << c.comment;
    EXPECT_EQ(!Starting(outcome.events, "prepare ").empty(), c.together) << c.comment;
    EXPECT_EQ(Starting(outcome.events, "save /lang/").size(), c.together ? 0u : 3u) << c.comment;
  }
}

// Three files and a reference of 5 MiB each: so large that one pass at a
// time is all the memory allows.
void PutLargeSet(FakeStore& store) {
  const std::string comment = "; " + std::string(5 << 20, 'x');
  store.Put(kDir + "custom.lng", Lines({"[S]", "k=v", comment}));
  for (const char* name : {"a.lng", "b.lng", "c.lng"})
    store.Put(kDir + name, Lines({"[S]", "old=1", comment}));
  store.Put("Kelvoran.log", "earlier");
}

// Files so large that one pass at a time is all the memory allows: the
// next file is read during a pass, and the passes come one at a time, in
// the files' order, under the same failure rules.
TEST(ReconcileTest, AFileReadAheadWaitsForTheEarlierPass) {
  FakeStore alone, original;
  PutLargeSet(alone);
  PutLargeSet(original);
  ASSERT_EQ(RunOn(alone).failure, "");
  const std::string write_a = "write /lang/a.lng [S] k=\"v\"";
  const struct {
    const char* title;
    std::vector<std::pair<std::string, std::string>> fail;  // events that fail, and how
    std::string reported;
    std::size_t saved;  // the first this many of a, b, c are saved
  } cases[] = {
      {"no failure", {}, "", 3},
      {"the pass of the file before fails",
       {{write_a, "Unable to write to a"}},
       "Unable to write to a",
       0},
      {"the file read ahead fails",
       {{"load /lang/b.lng", "Unable to write to b"}},
       "Unable to write to b",
       1},
      {"the file read ahead fails, then the pass before it",
       {{"load /lang/b.lng", "Unable to write to b"}, {write_a, "Unable to write to a"}},
       "Unable to write to a",
       0},
  };
  for (const auto& c : cases) {
    FakeStore store;
    PutLargeSet(store);
    for (const auto& [event, message] : c.fail) store.FailOn(event, message);
    // a's pass, held in its middle until b is read, then gives b's pass,
    // were it to start, time to show.
    std::mutex mutex;
    std::condition_variable came;
    std::vector<std::string> seen;
    const auto was_seen = [&](const std::string& event) {
      return std::find(seen.begin(), seen.end(), event) != seen.end();
    };
    store.on_event = [&](const std::string& event) {
      std::unique_lock<std::mutex> lock(mutex);
      seen.push_back(event);
      came.notify_all();
      if (event != write_a) return;
      came.wait_for(lock, std::chrono::seconds(10), [&] { return was_seen("load /lang/b.lng"); });
      came.wait_for(lock, std::chrono::milliseconds(200),
                    [&] { return was_seen("keys /lang/b.lng [S]"); });
    };
    const Outcome outcome = RunOn(store, 3);
    EXPECT_EQ(outcome.failure, c.reported) << c.title;
    const auto place = [&](const std::string& event) {
      return std::find(outcome.events.begin(), outcome.events.end(), event) -
             outcome.events.begin();
    };
    // b was read during a's pass.
    EXPECT_LT(place("load /lang/b.lng"), place("prepare /lang/a.lng")) << c.title;
    EXPECT_TRUE(Starting(outcome.events, "save /lang/").empty()) << c.title;
    // Each pass is whole before the next begins.
    std::vector<std::string> passes;
    for (const std::string& event : outcome.events)
      for (const char* kind : {"keys /lang/", "write /lang/", "delete /lang/"})
        if (event.starts_with(kind) && !event.starts_with(std::string(kind) + "custom")) {
          const std::string file = event.substr(std::string_view(kind).size(), 5);
          if (passes.empty() || passes.back() != file) passes.push_back(file);
        }
    const std::vector<std::string> in_order = {"a.lng", "b.lng", "c.lng"};
    EXPECT_EQ(passes, std::vector<std::string>(
                          in_order.begin(), in_order.begin() + std::max<std::size_t>(c.saved, 1)))
        << c.title;
    for (std::size_t i = 0; i < in_order.size(); ++i) {
      const std::string path = kDir + in_order[i];
      EXPECT_EQ(store.Get(path), (i < c.saved ? alone : original).Get(path))
          << c.title << ": " << in_order[i];
    }
    EXPECT_EQ(store.Get("Kelvoran.log"), c.saved == 3 ? alone.Get("Kelvoran.log") : "earlier")
        << c.title;
  }
}

// Read ahead, the first two files are read while the reference is; a
// reference that cannot be read is the run's failure all the same, whatever
// those reads found, and no file is written.
TEST(ReconcileTest, TheFirstFilesAreReadWhileTheReferenceIs) {
  const std::string unreadable = "Unable to read /lang/custom.lng: Permission denied";
  const struct {
    const char* title;
    bool reference_unreadable, first_fails;
    std::string reported;
  } cases[] = {
      {"the reference read", false, false, ""},
      {"the reference cannot be read", true, false, unreadable},
      {"the reference cannot be read, and the first file fails", true, true, unreadable},
  };
  FakeStore alone, original;
  PutLargeSet(alone);
  PutLargeSet(original);
  ASSERT_EQ(RunOn(alone).failure, "");
  for (const auto& c : cases) {
    FakeStore store;
    PutLargeSet(store);
    if (c.reference_unreadable) store.PutUnreadable(kDir + "custom.lng", "Permission denied");
    if (c.first_fails) store.FailOn("load /lang/a.lng", "Unable to write to a");
    // The reference's first operation waits until the first file is read.
    Hold hold(store, "sections /lang/custom.lng", "load /lang/a.lng");
    const Outcome outcome = RunOn(store, 3);
    EXPECT_EQ(outcome.failure, c.reported) << c.title;
    EXPECT_FALSE(hold.timed_out()) << c.title;
    if (!c.reported.empty()) {
      EXPECT_TRUE(Starting(outcome.events, "write ").empty()) << c.title;
      EXPECT_TRUE(Starting(outcome.events, "prepare ").empty()) << c.title;
    }
    for (const std::string& path :
         {kDir + "a.lng", kDir + "b.lng", kDir + "c.lng", std::string("Kelvoran.log")})
      EXPECT_EQ(store.Get(path), (c.reported.empty() ? alone : original).Get(path))
          << c.title << ": " << path;
  }
}

// ASCII `text` as UTF-16 little-endian, with its mark unless told.
std::string Utf16(std::string_view text, bool mark = true) {
  std::string bytes = mark ? "\xFF\xFE" : "";
  for (const char c : text) bytes.append({c, '\0'});
  return bytes;
}

// The file rules, on the in-memory store as on the real ones: what cannot
// be written is never written, a deletion included, and a reference not
// read whole stops the run before any change.
TEST(ReconcileTest, TheFileRulesHoldOnEveryStore) {
  const std::string broken_utf16 = "the text is not valid UTF-16";
  const std::string unmarked_utf16 = "UTF-16 text without a byte-order mark";
  const struct {
    const char* title;
    std::function<void(FakeStore&)> put;
    std::string reported;
  } cases[] = {
      {"a language file of broken UTF-16 takes no addition",
       [](FakeStore& s) { s.Put(kDir + "a.lng", Utf16("[S]\r\n") + "x"); },
       "Unable to write to /lang/a.lng: " + broken_utf16},
      {"nor a deletion",
       [](FakeStore& s) { s.Put(kDir + "a.lng", Utf16("[S]\r\nk=1\r\nz=2\r\n") + "x"); },
       "Unable to write to /lang/a.lng: " + broken_utf16},
      {"a language file of UTF-16 without its mark",
       [](FakeStore& s) { s.Put(kDir + "a.lng", Utf16("[S]\r\n", false)); },
       "Unable to write to /lang/a.lng: " + unmarked_utf16},
      {"a language file that cannot be read",
       [](FakeStore& s) { s.PutUnreadable(kDir + "a.lng", "Permission denied"); },
       "Unable to write to /lang/a.lng: Permission denied"},
      {"nor one with nothing to write, which is never taken to be in step",
       [](FakeStore& s) {
         s.Put(kDir + "custom.lng", Lines({"; no sections"}));
         s.PutUnreadable(kDir + "a.lng", "Permission denied");
       },
       "Unable to write to /lang/a.lng: Permission denied"},
      {"a reference that cannot be read",
       [](FakeStore& s) {
         s.PutUnreadable(kDir + "custom.lng", "Permission denied");
         s.Put(kDir + "a.lng", Lines({"[S]"}));
       },
       "Unable to read /lang/custom.lng: Permission denied"},
      {"a reference of broken UTF-16",
       [](FakeStore& s) {
         s.Put(kDir + "custom.lng", Utf16("[S]\r\nk=v\r\n") + "x");
         s.Put(kDir + "a.lng", Lines({"[S]"}));
       },
       "Unable to read /lang/custom.lng: " + broken_utf16},
      {"a reference of UTF-16 without its mark",
       [](FakeStore& s) {
         s.Put(kDir + "custom.lng", Utf16("[S]\r\nk=v\r\n", false));
         s.Put(kDir + "a.lng", Lines({"[S]"}));
       },
       "Unable to read /lang/custom.lng: " + unmarked_utf16},
  };
  for (const auto& c : cases) {
    FakeStore store;
    store.Put(kDir + "custom.lng", Lines({"[S]", "k=v"}));
    c.put(store);
    store.Put(kDir + "b.lng", Lines({"[S]"}));
    const std::optional<std::string> a_before = store.Get(kDir + "a.lng");
    const Outcome outcome = RunOn(store);
    EXPECT_EQ(outcome.failure, c.reported) << c.title;
    EXPECT_EQ(store.Get(kDir + "a.lng"), a_before) << c.title;
    EXPECT_EQ(store.Get(kDir + "b.lng"), Lines({"[S]"})) << c.title;
    EXPECT_FALSE(Mentions(outcome.events, "save")) << c.title;
  }
}

// A long log goes to the store as it grows; when that fails, the run goes
// on as when the log's save fails: every language file is reconciled, and
// the earlier log stays.
TEST(ReconcileTest, ALogThatCannotGrowFailsOnlyAfterEveryFileIsReconciled) {
  const std::string value(200 << 10, 'v');
  for (const bool fails : {false, true}) {
    FakeStore store;
    store.Put(kDir + "custom.lng", Lines({"[S]", "k=" + value}));
    for (const char* name : {"a.lng", "b.lng", "c.lng"}) store.Put(kDir + name, Lines({"[S]"}));
    store.Put("Kelvoran.log", "earlier");
    if (fails) store.FailOn("append-log Kelvoran.log", "Stream write error");
    const Outcome outcome = RunOn(store);
    EXPECT_EQ(outcome.failure, fails ? "Stream write error" : "") << fails;
    for (const char* name : {"a.lng", "b.lng", "c.lng"})
      EXPECT_EQ(store.Get(kDir + name), Lines({"[S]", "k=\"" + value + "\""})) << fails << name;
    EXPECT_EQ(std::count(outcome.events.begin(), outcome.events.end(), "append-log Kelvoran.log"),
              fails ? 1 : 2)
        << fails;
    std::string log;
    for (const char* name : {"a.lng", "b.lng", "c.lng"})
      log += Lines({"", std::string("### ") + name, "[S]", "  + k=\"" + value + "\""});
    EXPECT_EQ(store.Get("Kelvoran.log"), fails ? "earlier" : log) << fails;
  }
}

// A header repeated in the reference names a section already in step:
// each spelling is reconciled once, with the result a pass per header
// gives. Another spelling of the name is its own pass, which finds the
// section in step.
TEST(ReconcileTest, ARepeatedSectionHeaderIsReconciledOnce) {
  FakeStore store;
  store.Put(kDir + "custom.lng",
            Lines({"[S]", "a=1", "b=2", "[T]", "t=1", "[S]", "c=3", "[S]", "[s]", "[T]"}));
  store.Put(kDir + "x.lng", Lines({"[S]", "b=x", "z=9", "z=8", "[T]"}));
  const Outcome outcome = RunOn(store);
  ASSERT_EQ(outcome.failure, "");
  EXPECT_EQ(store.Get(kDir + "x.lng"), Lines({"[S]", "b=x", "a=\"1\"", "[T]", "t=\"1\""}));
  EXPECT_EQ(store.Get("Kelvoran.log"),
            Lines({"", "### x.lng", "[S]", "  + a=\"1\"", "  - z", "  - z", "[T]", "  + t=\"1\""}));
  std::vector<std::string> listings;
  for (const std::string& event : outcome.events)
    if (event.starts_with("keys")) listings.push_back(event);
  EXPECT_EQ(listings,
            (std::vector<std::string>{"keys /lang/custom.lng [S]", "keys /lang/x.lng [S]",
                                      "keys /lang/custom.lng [T]", "keys /lang/x.lng [T]",
                                      "keys /lang/custom.lng [s]", "keys /lang/x.lng [s]"}));
}

// A file in two parts, as a store reads a large one: two files of the fake
// store, the sections of `first_holds` reached in the first.
struct TwoParts final : FileParts {
  std::unique_ptr<ProfileFile> first, second;
  std::vector<std::string> first_holds;
  std::size_t size() const override { return 2; }
  ProfileFile& part(std::size_t i) override { return i == 0 ? *first : *second; }
  std::size_t PartOf(Text section) override {
    return std::count(first_holds.begin(), first_holds.end(), section.bytes) != 0 ? 0 : 1;
  }
};

// The passes over the two parts of a file, side by side, change each part
// as one pass over the file would, and log in the reference's order; where
// both fail, the failure of the earlier section is the file's.
TEST(ReconcileTest, APassOverPartsLogsAndFailsAsOnePass) {
  const std::string reference =
      Lines({"[S1]", "a=1", "[S2]", "b=2", "c=3", "[S3]", "d=4", "[S4]", "e=5", "[S5]", "f=6"});
  const std::string first = Lines({"[S2]", "c=x", "z=0", "[S4]", "e=y"}),
                    second = Lines({"[S1]", "y=0", "[S3]", "d=w"});
  const auto pass = [&](FakeStore& store, ChangeLog& log) {
    store.Put(kDir + "custom.lng", reference);
    store.Put(kDir + "a.lng", first);
    store.Put(kDir + "a.part", second);
    ReferenceFile file(store.Open(kDir + "custom.lng", FileRole::kReference));
    file.LockDocument();
    ReferenceKeys keys(file, 2), more_keys(file, 2);
    TwoParts parts;
    parts.first = store.Open(kDir + "a.lng");
    parts.second = store.Open(kDir + "a.part");
    parts.first_holds = {"S2", "S4"};
    ReconcileParts(keys, more_keys, *parts.first, parts, log);
  };
  {
    FakeStore store;
    ChangeLog log;
    pass(store, log);
    std::string text;
    for (const std::string_view piece : log.Pieces()) text += piece;
    EXPECT_EQ(text, Lines({"", "### a.lng", "[S1]", "  + a=\"1\"", "  - y", "[S2]", "  + b=\"2\"",
                           "  - z", "[S5]", "  + f=\"6\""}));
    EXPECT_EQ(log.size(), 10u);
    EXPECT_EQ(store.Get(kDir + "a.lng"), first) << "a pass saves nothing";
  }
  const struct {
    const char* fails[2];
    const char* thrown;
  } cases[] = {
      {{"write /lang/a.lng [S2] b=\"2\"", "write /lang/a.part [S5] f=\"6\""}, "in S2"},
      {{"delete /lang/a.lng [S2] z", "write /lang/a.part [S1] a=\"1\""}, "in S1"},
      {{"write /lang/a.part [S5] f=\"6\"", nullptr}, "in S5"},
  };
  for (const auto& c : cases) {
    FakeStore store;
    for (const char* event : c.fails)
      if (event)
        store.FailOn(event, std::string("in ") +
                                std::string(event).substr(std::string(event).find('[') + 1, 2));
    ChangeLog log;
    std::string thrown;
    try {
      pass(store, log);
    } catch (const Failure& f) {
      thrown = f.what();
    }
    EXPECT_EQ(thrown, c.thrown) << c.fails[0];
  }
}

TEST(ReconcileTest, TheReferenceInAnyLetterCaseIsNoLanguageFile) {
  FakeStore store;
  for (const char* name : {"Custom.LNG", "a.lng", "CUSTOM.lng", "custom.lng.lng", "mycustom.lng",
                           "upper.LNG", "custom.txt"})
    store.Put(kDir + name, "");
  store.Put("/elsewhere/b.lng", "");
  EXPECT_EQ(ListLanguageFiles(store, kDir),
            (std::vector<std::string>{"/lang/a.lng", "/lang/custom.lng.lng", "/lang/mycustom.lng",
                                      "/lang/upper.LNG"}));
}

TEST(ReconcileTest, TheReferenceIsTheOneEntryOfItsNameInAnyLetterCase) {
  const struct {
    std::vector<std::string> names;
    std::string failure;  // empty: the run reconciles x.lng with the first name
  } cases[] = {
      {{"custom.lng"}, ""},
      {{"Custom.LNG"}, ""},
      {{"CUSTOM.lng"}, ""},
      {{"Custom.LNG", "custom.lng"},
       "Unable to read /lang/custom.lng: more than one file has that name in some letter case: "
       "Custom.LNG, custom.lng"},
  };
  for (const auto& c : cases) {
    FakeStore store;
    for (const std::string& name : c.names) store.Put(kDir + name, Lines({"[S]", "k=v"}));
    store.Put(kDir + "x.lng", Lines({"[S]"}));
    store.Put("Kelvoran.log", "earlier");
    const Outcome outcome = RunOn(store);
    EXPECT_EQ(outcome.failure, c.failure) << c.names.front();
    if (c.failure.empty()) {
      EXPECT_EQ(store.Get(kDir + "x.lng"), Lines({"[S]", "k=\"v\""})) << c.names.front();
    } else {
      EXPECT_EQ(store.Get(kDir + "x.lng"), Lines({"[S]"}));
      EXPECT_EQ(store.Get("Kelvoran.log"), "earlier");
    }
  }
}

}  // namespace
}  // namespace kelvoran
