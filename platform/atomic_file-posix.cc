#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>

#include "platform/background_commit.h"
#include "platform/failure.h"
#include "platform/file_reader.h"
#include "platform/platform.h"

namespace kelvoran {

namespace {

// Where the bytes of `path` live: a symbolic link is followed to its target,
// which is replaced, so that the link stays a link.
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

// A name beside the target that no search for the target's extension finds.
std::string TemporaryName(const std::string& target, unsigned attempt) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char tag[32];
  std::snprintf(tag, sizeof tag, "%x%lx%x", static_cast<unsigned>(getpid()),
                static_cast<unsigned long>(now.tv_nsec), attempt);
  return std::string(DirectoryPart(target)) + "." + std::string(NamePart(target)) + "." + tag +
         ".tmp";
}

class TemporaryFile {
 public:
  TemporaryFile(const std::string& target, const std::string& create_failure) {
    for (unsigned attempt = 0;; ++attempt) {
      name_ = TemporaryName(target, attempt);
      fd_ = open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) return;
      if (errno != EEXIST || attempt == 100) throw Failure(create_failure, SystemReason(errno));
    }
  }
  ~TemporaryFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_) unlink(name_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  // Closes the file; errors of a delayed write may surface only here.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }
  void Committed() { committed_ = true; }

 private:
  std::string name_;
  int fd_ = -1;
  bool committed_ = false;
};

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

void SyncDirectory(const std::string& dir) {
  const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // the rename is done; a file system that cannot sync a directory still has it
  close(fd);
}

// A save whose text is written and whose flush and rename are still to come.
struct PendingSave {
  std::unique_ptr<TemporaryFile> temporary;
  std::string target, directory, create_failure, write_failure;
  bool in_background = false;  // its flush and rename are under way
};

struct SaveState {
  BackgroundCommit commit;
  std::unique_ptr<PendingSave> pending;
  // Directories whose renames are not yet on disk; one flush each at the end
  // serves every rename in them. Room for the pending save's is kept ready.
  std::vector<std::string> unsynced;
};

SaveState& Saves() {
  static SaveState state;
  return state;
}

// How a save failed: which of its messages, and the system's error number.
struct Trouble {
  const std::string* message = nullptr;
  int error = 0;
};

// Flushes and renames, or says why not. Allocates nothing, so that it can
// end a save on the way out after running out of memory.
Trouble Complete(PendingSave& save) noexcept {
  const auto failed = [](const std::string& message, int error) {
    return Trouble{&message, error};
  };
  if (save.in_background) {
    const BackgroundCommit::Result done = Saves().commit.Wait();
    if (done.flush_error != 0) return failed(save.write_failure, done.flush_error);
    int rename_error = done.rename_error;
    // A kernel whose queue knows no rename refuses it as an invalid request.
    if (rename_error == EINVAL)
      rename_error = rename(save.temporary->name().c_str(), save.target.c_str()) == 0 ? 0 : errno;
    if (rename_error != 0) return failed(save.create_failure, rename_error);
    save.temporary->Committed();
    save.temporary->Close();  // the text is on disk already: nothing can be lost now
  } else {
    if (fsync(save.temporary->fd()) != 0 || !save.temporary->Close())
      return failed(save.write_failure, errno);
    if (rename(save.temporary->name().c_str(), save.target.c_str()) != 0)
      return failed(save.create_failure, errno);
    save.temporary->Committed();
  }
  std::vector<std::string>& unsynced = Saves().unsynced;
  if (std::find(unsynced.begin(), unsynced.end(), save.directory) == unsynced.end())
    unsynced.push_back(std::move(save.directory));
  return {};
}

// Ends the pending save, if any; its temporary goes with it on failure.
void FinishPending(bool report_failure) {
  const std::unique_ptr<PendingSave> save = std::move(Saves().pending);
  if (!save) return;
  const Trouble trouble = Complete(*save);
  if (trouble.message != nullptr && report_failure)
    throw Failure(*trouble.message, SystemReason(trouble.error));
}

void SyncDirectories() noexcept {
  for (const std::string& dir : Saves().unsynced) SyncDirectory(dir);
  Saves().unsynced.clear();
}

}  // namespace

void ReplaceFileContents(const std::string& path, const std::vector<std::string_view>& pieces,
                         const std::string& create_failure, const std::string& write_failure,
                         SaveCompletion completion) {
  FinishPending(true);
  const std::string target = ResolveLinks(path);
  struct stat st;
  const bool exists = stat(target.c_str(), &st) == 0;
  if (exists) {
    if (!S_ISREG(st.st_mode))
      throw Failure(create_failure,
                    S_ISDIR(st.st_mode) ? SystemReason(EISDIR) : "Not a regular file");
    // The rename would replace a file that its permission bits protect: a
    // user who made a file read-only means it, and so even root does not
    // replace a file that nobody may write.
    if ((st.st_mode & 0222) == 0) throw Failure(create_failure, SystemReason(EACCES));
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
      throw Failure(create_failure, SystemReason(errno));
  }
  auto save = std::make_unique<PendingSave>();
  save->temporary = std::make_unique<TemporaryFile>(target, create_failure);
  const int fd = save->temporary->fd();
  if (exists) {
    if (fchmod(fd, st.st_mode & 07777) != 0) throw Failure(create_failure, SystemReason(errno));
    if (st.st_uid != geteuid() || st.st_gid != getegid()) {
      // Keep the owner where we may (as root); elsewhere the file becomes ours.
      [[maybe_unused]] const int ignored = fchown(fd, st.st_uid, st.st_gid);
    }
  }
  if (!WritePieces(fd, pieces)) throw Failure(write_failure, SystemReason(errno));
  save->target = target;
  save->directory = DirectoryPart(target);
  save->create_failure = create_failure;
  save->write_failure = write_failure;
  Saves().unsynced.reserve(Saves().unsynced.size() + 1);
  Saves().pending = std::move(save);
  PendingSave& pending = *Saves().pending;
  if (completion == SaveCompletion::kMayFinishLater) {
    pending.in_background =
        Saves().commit.Start(fd, pending.temporary->name().c_str(), pending.target.c_str());
    return;
  }
  FinishPending(true);
  SyncDirectories();
}

void FinishSaves() {
  FinishPending(true);
  SyncDirectories();
}

void FinishSavesAfterFailure() noexcept {
  // A save that fails now leaves the old file, as any failed save does; the
  // failure already under way is the one reported.
  FinishPending(false);
  SyncDirectories();
}

}  // namespace kelvoran
