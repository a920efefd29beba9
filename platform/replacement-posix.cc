#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/file_reader-posix.h"
#include "platform/interrupts.h"
#include "platform/replacement.h"
#include "seam/failure.h"
#include "seam/file_rules.h"
#include "seam/paths.h"

namespace kelvoran {

namespace {

// The pieces go to the system as they lie, a batch of them per call, so that
// a file of many edits costs few calls and no copy of the whole.
bool WritePieces(int fd, const std::vector<std::string_view>& pieces) {
  constexpr std::size_t kBatch = IOV_MAX < 1024 ? IOV_MAX : 1024;
  iovec batch[kBatch];
  for (std::size_t next = 0; next < pieces.size();) {
    int count = 0;
    for (; next < pieces.size() && count < static_cast<int>(kBatch); ++next)
      if (!pieces[next].empty())
        batch[count++] = {const_cast<char*>(pieces[next].data()), pieces[next].size()};
    for (iovec* v = batch; count > 0;) {
      ssize_t n = writev(fd, v, count);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) {
        errno = ENOSPC;
        return false;
      }
      for (; count > 0 && static_cast<std::size_t>(n) >= v->iov_len; ++v, --count)
        n -= static_cast<ssize_t>(v->iov_len);
      if (count > 0) {
        v->iov_base = static_cast<char*>(v->iov_base) + n;
        v->iov_len -= static_cast<std::size_t>(n);
      }
    }
  }
  return true;
}

// Writes a fresh tag into the last `digits` characters before ".tmp", in
// place: the name keeps its length and its memory.
void Retag(std::string& name, unsigned attempt, const void* owner) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t tag = static_cast<std::uint64_t>(now.tv_nsec) ^
                      (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                      (reinterpret_cast<std::uintptr_t>(owner) << 8) ^ attempt;
  char* digit = name.data() + name.size() - 4;  // before ".tmp"
  for (int i = 0; i < 16; ++i, tag >>= 4) *--digit = "0123456789abcdef"[tag & 0xF];
}

std::string WorkingFolder() {
  std::string folder(256, '\0');
  while (getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) return "(the working folder)";
    folder.resize(folder.size() * 2);
  }
  folder.resize(std::char_traits<char>::length(folder.c_str()));
  return folder;
}

// A name beside the target that no search for the target's extension finds,
// and whose length does not depend on the target's name.
std::string TemporaryName(std::string_view directory, const void* owner) {
  char pid[16];
  std::snprintf(pid, sizeof pid, "%08x", static_cast<unsigned>(getpid()));
  std::string name(directory);
  name.append(".kelvoran-").append(pid).append("-0000000000000000.tmp");
  Retag(name, 0, owner);
  return name;
}

}  // namespace

std::string ResolveLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return path;
    target.resize(static_cast<std::size_t>(n));
    path = target.front() == '/' ? target : std::string(DirectoryPart(path)) + target;
  }
  return path;
}

void SyncDirectory(const std::string& directory) noexcept {
  const int fd =
      open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

Replacement::Replacement(std::string target, std::string create_failure, std::string write_failure,
                         InterruptCleanup* interrupts, std::string_view text)
    : target_(std::move(target)),
      create_failure_(std::move(create_failure)),
      write_failure_(std::move(write_failure)),
      interrupts_(interrupts) {
  struct stat st;
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (exists) {
    if (!S_ISREG(st.st_mode))
      throw Failure(create_failure_, S_ISDIR(st.st_mode) ? SystemReason(EISDIR) : kNotRegularFile);
    if ((st.st_mode & 0222) == 0) throw Failure(create_failure_, SystemReason(EACCES));
    if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
      throw Failure(create_failure_, SystemReason(errno));
  }
  const std::string directory(DirectoryPart(target_));
  name_ = TemporaryName(directory, this);
  // Refused in the folder, not at the file: say so, or a writable file
  // would look locked.
  const auto creation_failure = [&](int error) {
    if (error != EACCES) return Failure(create_failure_, SystemReason(error));
    std::string folder = directory.empty() ? WorkingFolder() : directory;
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return Failure(create_failure_, "the folder " + folder + " is not writable");
  };
  // An unnamed file cannot be left behind by a crash or a kill. It is
  // linked in through /proc once complete, so it is made only where that
  // way is open; elsewhere, and where the file system has no unnamed
  // files, the new file is named from the start.
  if (access("/proc/self/fd", X_OK) == 0) {
    fd_ = open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      throw creation_failure(errno);
  }
  for (unsigned attempt = 1; fd_ < 0; ++attempt) {
    // A pass beside the run's own thread names its file while no interrupt
    // is removing the names.
    const NamingStep naming(interrupts_);
    if (!naming.allowed()) throw Failure(create_failure_, "interrupted");
    if (interrupts_ != nullptr) interrupts_->Remember(name_.c_str());
    fd_ = open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      named_ = true;
      break;
    }
    const int error = errno;
    if (interrupts_ != nullptr) interrupts_->Forget(name_.c_str());
    if (error != EEXIST || attempt == kAttempts)
      throw Failure(create_failure_, SystemReason(error));
    Retag(name_, attempt, this);
  }
  if (exists) {
    if (fchmod(fd_, st.st_mode & 07777) != 0) {
      const int error = errno;
      Discard();
      throw Failure(create_failure_, SystemReason(error));
    }
    if (st.st_uid != geteuid() || st.st_gid != getegid()) {
      // Keep the owner where we may (as root); elsewhere the file becomes ours.
      [[maybe_unused]] const int ignored = fchown(fd_, st.st_uid, st.st_gid);
    }
  }
  // A failed constructor runs no destructor.
  if (!text.empty() && !WritePieces(fd_, {text})) {
    const int error = errno;
    Discard();
    throw Failure(write_failure_, SystemReason(error));
  }
}

Replacement::~Replacement() {
  if (!committed_) Discard();
}

void Replacement::Write(const std::vector<std::string_view>& pieces) {
  if (!WritePieces(fd_, pieces)) throw Failure(write_failure_, SystemReason(errno));
}

void Replacement::Flush() {
  if (fsync(fd_) != 0) throw Failure(write_failure_, SystemReason(errno));
  flushed_ = true;
}

bool Replacement::Link() noexcept {
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
  for (unsigned attempt = 1;; ++attempt) {
    if (interrupts_ != nullptr) interrupts_->Remember(name_.c_str());
    if (linkat(AT_FDCWD, self, AT_FDCWD, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      named_ = true;
      return true;
    }
    const int error = errno;
    if (interrupts_ != nullptr) interrupts_->Forget(name_.c_str());
    if (error != EEXIST || attempt == kAttempts) {
      errno = error;
      return false;
    }
    Retag(name_, attempt, this);
  }
}

SaveTrouble Replacement::Commit(const FileIdentity* expected) noexcept {
  const auto trouble = [this](const std::string& message, const char* reason) {
    Discard();
    return SaveTrouble{&message, reason};
  };
  if (!flushed_ && fsync(fd_) != 0) return trouble(write_failure_, std::strerror(errno));
  if (expected != nullptr && IdentityOf(target_) != *expected)
    return trouble(write_failure_, kChangedDuringRun);
  // From the link to the rename an interrupt waits for this thread.
  struct Naming {
    InterruptCleanup* interrupts;
    bool allowed = interrupts == nullptr || interrupts->BeginNaming();
    ~Naming() {
      if (interrupts != nullptr && allowed) interrupts->EndNaming();
    }
  } naming{interrupts_};
  if (!naming.allowed) return trouble(create_failure_, "interrupted");
  if (!named_ && !Link()) return trouble(create_failure_, std::strerror(errno));
  // Errors of a delayed write may surface only at the close.
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return trouble(write_failure_, std::strerror(errno));
  if (rename(name_.c_str(), target_.c_str()) != 0)
    return trouble(create_failure_, std::strerror(errno));
  committed_ = true;
  if (interrupts_ != nullptr) interrupts_->Forget(name_.c_str());
  return {};
}

void Replacement::Discard() noexcept {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (named_) {
    unlink(name_.c_str());
    if (interrupts_ != nullptr) interrupts_->Forget(name_.c_str());
    named_ = false;
  }
}

}  // namespace kelvoran
