#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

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

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Small pieces are gathered into a buffer, large ones written as they are,
// so that a file of many edits costs few calls and no copy of the whole.
bool WritePieces(int fd, const std::vector<std::string_view>& pieces) {
  constexpr std::size_t kBuffer = 256 << 10;
  std::string buffer;
  for (const std::string_view piece : pieces) {
    if (buffer.size() + piece.size() <= kBuffer) {
      if (buffer.empty()) buffer.reserve(kBuffer);
      buffer.append(piece);
      continue;
    }
    if (!WriteAll(fd, buffer)) return false;
    buffer.clear();
    if (piece.size() >= kBuffer / 2) {
      if (!WriteAll(fd, piece)) return false;
    } else {
      buffer.append(piece);
    }
  }
  return WriteAll(fd, buffer);
}

void SyncDirectory(const std::string& target) {
  const std::string dir(DirectoryPart(target));
  const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // the rename is done; a file system that cannot sync a directory still has it
  close(fd);
}

}  // namespace

void ReplaceFileContents(const std::string& path, const std::vector<std::string_view>& pieces,
                         const std::string& create_failure, const std::string& write_failure) {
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
  TemporaryFile temporary(target, create_failure);
  if (exists) {
    if (fchmod(temporary.fd(), st.st_mode & 07777) != 0)
      throw Failure(create_failure, SystemReason(errno));
    if (st.st_uid != geteuid() || st.st_gid != getegid()) {
      // Keep the owner where we may (as root); elsewhere the file becomes ours.
      [[maybe_unused]] const int ignored = fchown(temporary.fd(), st.st_uid, st.st_gid);
    }
  }
  if (!WritePieces(temporary.fd(), pieces) || fsync(temporary.fd()) != 0 || !temporary.Close())
    throw Failure(write_failure, SystemReason(errno));
  if (rename(temporary.name().c_str(), target.c_str()) != 0)
    throw Failure(create_failure, SystemReason(errno));
  temporary.Committed();
  SyncDirectory(target);
}

}  // namespace kelvoran
