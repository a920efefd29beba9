#include "reconciler/parallel_passes.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "reconciler/reconcile.h"
#include "seam/helper_thread.h"

namespace kelvoran {

namespace {

// What a pass holds, about, for each byte of its file: the text, its line
// records and key tags, and a section's listing and index at a time; and
// what it holds whatever the file's size.
constexpr std::uint64_t kHeldPerByte = 2;
constexpr std::uint64_t kHeldPerPass = 64 << 10;
// A file smaller than the reference may lack many of its keys, which its
// pass adds: an added key's line, its record, listing entry and log line
// take up to about ten bytes for each byte of its line in the reference,
// far more than the file's own size counts.
constexpr std::uint64_t kHeldPerMissingByte = 10;
// What the passes under way may hold together beyond the largest one,
// within the run's bound of twice the largest file and the reference, and
// 16 MiB: a set of small files runs on every worker, a set of a few large
// ones one or two at a time.
constexpr std::uint64_t kSharedHeld = 8 << 20;
// Where one pass at a time is all the memory allows, the next file may
// still be read and parsed during it, if two files so held, the reference
// and what a run holds besides fit the run's bound of twice the largest
// file and the reference, and 16 MiB: a file read and parsed, its pass's
// additions and its part of the change log take about 1.4 bytes a byte
// (1.36 measured on the huge set), the reference as much, and the rest 8
// MiB.
constexpr std::uint64_t kReadTenthsPerByte = 14;
constexpr std::uint64_t kHeldBeside = 8 << 20;

// A file's pass, once it has ended: its new text, not yet in place, and its
// part of the change log; or its failure.
struct Outcome {
  bool ended = false;
  std::unique_ptr<PreparedSave> save;
  ChangeLog part;
  std::exception_ptr failure;
  std::uint64_t held = 0;  // the memory counted for it until it is taken
};

class Passes {
 public:
  Passes(ProfileStore& store, ReferenceFile& reference, std::uint64_t reference_size,
         const std::vector<std::string>& files)
      : store_(store), reference_(reference), files_(files), outcomes_(files.size()) {
    costs_.reserve(files.size());
    std::uint64_t largest = 0;
    for (const std::string& file : files) {
      const std::uint64_t size = store.FileSize(file);
      largest = std::max(largest, size);
      const std::uint64_t missing = reference_size > size ? reference_size - size : 0;
      costs_.push_back(kHeldPerByte * size + kHeldPerPass + kHeldPerMissingByte * missing);
      most_missing_ = std::max(most_missing_, kHeldPerMissingByte * missing);
    }
    budget_ = kHeldPerByte * largest + kHeldPerPass + kSharedHeld;
    stop_at_ = files.size();
    largest_ = largest;
    reference_size_ = reference_size;
  }

  // Whether, one pass at a time, the next file may be read during a pass:
  // two passes under way, only one of them past its file's parse.
  bool ReadAheadFits() const {
    const std::uint64_t held = kReadTenthsPerByte * (2 * largest_ + reference_size_) / 10 +
                               2 * most_missing_ + kHeldBeside;
    return held <= 2 * (largest_ + reference_size_) + (16 << 20);
  }
  bool read_ahead() const { return read_ahead_; }
  // From now on two files are under way at a time, each read and parsed
  // before its turn for a pass, and the passes one at a time in the files'
  // order; the first pass waits for OpenPasses, once the reference is read,
  // so that the first two files are read while it is.
  void ReadAhead() {
    read_ahead_ = true;
    passes_open_ = false;
    // A file read in parts has its parts' passes side by side, each with
    // its lists of the reference, their memory shared.
    one_pass_keys_.emplace(reference_, 2);
    part_keys_.emplace(reference_, 2);
    budget_ = 2 * *std::max_element(costs_.begin(), costs_.end());
  }
  void OpenPasses() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      passes_open_ = true;
    }
    changed_.notify_all();
  }

  // How many passes can ever run at once: as many of the smallest files as
  // the memory leaves room for, and no more helpers than that, since each
  // thread's allocator keeps what its passes took.
  std::size_t MostAtOnce() const {
    std::vector<std::uint64_t> sorted = costs_;
    std::sort(sorted.begin(), sorted.end());
    std::size_t count = 0;
    for (std::uint64_t held = 0; count < sorted.size() && held + sorted[count] <= budget_; ++count)
      held += sorted[count];
    return std::max<std::size_t>(count, 1);
  }

  // Every pass still under way ends before the files go; a new text not
  // taken is dropped, the ended ones first, as a pass that waits for an
  // earlier save of its file waits for those.
  ~Passes() {
    std::vector<Outcome> dropped;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_at_ = 0;
      for (Outcome& outcome : outcomes_)
        if (outcome.ended) dropped.push_back(std::move(outcome));
    }
    changed_.notify_all();
    dropped.clear();
    for (std::thread& thread : threads_) thread.join();
  }

  // Starts up to `workers` helpers; how many started.
  std::size_t Start(unsigned workers) {
    const std::size_t wanted = std::min<std::size_t>(workers, files_.size());
    threads_wanted_ = wanted;
    try {
      while (threads_.size() < wanted) threads_.push_back(StartHelperThread([this] { Work(); }));
    } catch (const std::system_error&) {
      // As many as the system gives.
    }
    return threads_.size();
  }

  // The outcome of file `i`, once its pass has ended; taken in order.
  Outcome Take(std::size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return outcomes_[i].ended; });
    return std::move(outcomes_[i]);
  }

  // An outcome taken is done with: its memory is free for the next passes.
  void Release(const Outcome& outcome) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      held_ -= outcome.held;
    }
    changed_.notify_all();
  }

 private:
  // The files start in their order, each once the memory of the passes
  // under way and of the outcomes not yet taken leaves room for it; alone,
  // a file always starts. No file starts after one that failed.
  void Work() {
    std::optional<ReferenceKeys> own_keys;
    // Passes one at a time keep one set of lists, as a pass on one thread
    // does; passes together keep theirs each.
    ReferenceKeys& keys =
        one_pass_keys_ ? *one_pass_keys_
                       : own_keys.emplace(reference_, static_cast<unsigned>(threads_wanted_));
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] {
        return next_ >= stop_at_ || held_ == 0 || held_ + costs_[next_] <= budget_;
      });
      if (next_ >= stop_at_) return;
      const std::size_t i = next_++;
      held_ += costs_[i];
      Outcome outcome;
      bool released = false;  // the pass's memory, once its text is gone
      try {
        // Opened in the files' order, so that the store knows which of two
        // names of one file comes first.
        std::unique_ptr<ProfileFile> file = store_.Open(files_[i]);
        lock.unlock();
        FileParts* parts = nullptr;
        if (read_ahead_) {
          parts = store_.ReadInParts(*file);
          lock.lock();
          changed_.wait(lock, [&] { return (passes_open_ && in_pass_ == i) || i >= stop_at_; });
          // A file after one that failed is dropped as it stands.
          if (i >= stop_at_) {
            held_ -= costs_[i];
            lock.unlock();
            file.reset();
            lock.lock();
            changed_.notify_all();
            continue;
          }
          lock.unlock();
        }
        if (parts)
          ReconcileParts(keys, *part_keys_, *file, *parts, outcome.part);
        else
          ReconcilePass(keys, *file, outcome.part);
        if (read_ahead_) {
          lock.lock();
          in_pass_ = i + 1;
          lock.unlock();
          changed_.notify_all();
        }
        outcome.save = store_.Prepare(std::move(file));
        // The file's text is gone: the next pass may start during the flush.
        lock.lock();
        // Read ahead, a file's part of the change log is within what its
        // file was counted, and the next file is read without waiting for
        // the part to be taken.
        outcome.held = read_ahead_ ? 0 : outcome.part.HeldBytes();
        held_ = held_ - costs_[i] + outcome.held;
        released = true;
        lock.unlock();
        changed_.notify_all();
        if (outcome.save) outcome.save->Flush();
      } catch (...) {
        outcome.failure = std::current_exception();
      }
      if (!lock.owns_lock()) lock.lock();
      if (!released) held_ -= costs_[i];
      outcome.ended = true;
      if (outcome.failure) stop_at_ = std::min(stop_at_, i + 1);
      // Once the run is over, a text made too late is dropped here.
      if (stop_at_ == 0) {
        lock.unlock();
        outcome = {};
        lock.lock();
      } else {
        outcomes_[i] = std::move(outcome);
      }
      changed_.notify_all();
    }
  }

  ProfileStore& store_;
  ReferenceFile& reference_;
  const std::vector<std::string>& files_;
  std::vector<std::uint64_t> costs_;
  std::uint64_t budget_ = 0;
  std::uint64_t largest_ = 0, reference_size_ = 0, most_missing_ = 0;
  bool read_ahead_ = false;
  bool passes_open_ = true;                     // false until the reference is read, read ahead
  std::optional<ReferenceKeys> one_pass_keys_;  // passed on from pass to pass
  std::optional<ReferenceKeys> part_keys_;      // for second parts, passed on as well

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Outcome> outcomes_;
  std::size_t next_ = 0;     // the next file to start
  std::size_t stop_at_ = 0;  // the first file not to start
  std::uint64_t held_ = 0;   // by the passes under way and the outcomes not taken
  std::size_t threads_wanted_ = 0;
  std::size_t in_pass_ = 0;  // the file whose pass is next, read ahead
  std::vector<std::thread> threads_;
};

}  // namespace

void ReconcileTogether(ProfileStore& store, ReferenceFile& reference, std::uint64_t reference_size,
                       const std::vector<std::string>& language_files, ChangeLog& change_log,
                       unsigned workers) {
  // One pass at a time is best made on one thread, its flush and rename
  // on the store's helper while the next file's pass runs.
  const auto one_after_another = [&] {
    ReferenceKeys keys(reference);
    for (const std::string& language_path : language_files)
      ReconcileFile(store, keys, language_path, change_log);
  };
  if (workers < 2 || language_files.size() < 2 || !store.PassesRunTogether())
    return one_after_another();
  Passes passes(store, reference, reference_size, language_files);
  std::size_t at_once = std::min<std::size_t>(workers, passes.MostAtOnce());
  if (at_once == 1 && workers > 1 && passes.ReadAheadFits()) {
    passes.ReadAhead();
    at_once = 2;
  }
  if (at_once < 2) return one_after_another();
  // The reference is read before any pass, once, and its listing is shared
  // from then on; read ahead, while the first files are read. A reference
  // that fails to read is the run's failure, whatever those files' reads
  // found, and no pass starts.
  if (passes.read_ahead()) {
    reference.LockDocument();
    if (passes.Start(static_cast<unsigned>(at_once)) == 0) return one_after_another();
    reference.Sections();
    passes.OpenPasses();
  } else {
    reference.Sections();
    // Passes that run together share the reference's listings; one at a
    // time, each takes the reference from the last, and neither needs them.
    reference.ShareListings();
    if (passes.Start(static_cast<unsigned>(at_once)) == 0) return one_after_another();
  }
  for (std::size_t i = 0; i < language_files.size(); ++i) {
    Outcome outcome = passes.Take(i);
    if (outcome.failure) std::rethrow_exception(outcome.failure);
    if (outcome.save) store.Commit(std::move(outcome.save));
    change_log.AppendPart(outcome.part);
    passes.Release(outcome);
  }
}

}  // namespace kelvoran
