// The end of a save, a new file's flush to disk and its rename over the old
// name, done by the kernel while the tool goes on with the next file. One
// at a time. Where the system offers no such queue nothing starts, and the
// caller does both itself.
#pragma once

namespace kelvoran {

class BackgroundCommit {
 public:
  BackgroundCommit() = default;
  ~BackgroundCommit();
  BackgroundCommit(const BackgroundCommit&) = delete;
  BackgroundCommit& operator=(const BackgroundCommit&) = delete;

  // Starts fsync(fd) and, only once it has succeeded, rename(from, to); the
  // names must stay valid until Wait(). False when nothing was started.
  bool Start(int fd, const char* from, const char* to);

  struct Result {
    int flush_error = 0;   // 0 or the error number
    int rename_error = 0;  // likewise; not tried after a failed flush
  };
  // Waits for the commit started last.
  Result Wait();

 private:
  struct Ring;
  Ring* ring_ = nullptr;
  bool unavailable_ = false;
};

}  // namespace kelvoran
