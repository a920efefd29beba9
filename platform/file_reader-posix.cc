#include "platform/file_reader-posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "seam/failure.h"
#include "seam/file_rules.h"

namespace kelvoran {

namespace {

FileIdentity Identity(const struct stat& st) {
  FileIdentity id;
  id.exists = true;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.modified_seconds = st.st_mtim.tv_sec;
  id.modified_nanoseconds = st.st_mtim.tv_nsec;
  id.status_changed_seconds = st.st_ctim.tv_sec;
  id.status_changed_nanoseconds = st.st_ctim.tv_nsec;
  return id;
}

}  // namespace

std::string SystemReason(int error_number) { return std::strerror(error_number); }

FileIdentity IdentityOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? Identity(st) : FileIdentity{};
}

FileContents ReadProfileFile(const std::string& path, std::uint64_t size_limit,
                             std::string buffer) {
  FileContents contents;
  // Every kind of entry that is no regular file is told the same way, before
  // opening it says something of its own (a socket: "No such device").
  if (struct stat st; stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    contents.state = FileState::kUnusable;
    contents.reason = kNotRegularFile;
    return contents;
  }
  // O_NONBLOCK: a pipe or device in a file's place must not stall the run.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) contents = {FileState::kUnusable, {}, SystemReason(errno), {}};
    return contents;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    contents = {FileState::kUnusable, {}, SystemReason(errno), {}};
  } else if (!S_ISREG(st.st_mode)) {
    contents = {FileState::kUnusable, {}, kNotRegularFile, {}};
  } else if (static_cast<std::uint64_t>(st.st_size) >= size_limit) {
    contents = {FileState::kUnusable, {}, SystemReason(EFBIG), Identity(st)};
  } else {
    contents.state = FileState::kUsable;
    contents.identity = Identity(st);
    // Read into a buffer of the file's size; it grows only if the file does
    // while it is read, which the identity then tells.
    std::string& bytes = contents.bytes;
    bytes = std::move(buffer);
    // A buffer too small would copy the last file's text into its larger
    // successor, and both would exist at once. It grows with room to spare:
    // the files of a folder differ a little in size, and a buffer that fits
    // is cleared only past the last file's text, where one grown to each
    // larger file was cleared whole (7 of the 11 files of a set).
    const auto size = static_cast<std::size_t>(st.st_size);
    if (bytes.capacity() < size) {
      bytes.clear();
      bytes.reserve(size + size / 16);
    }
    bytes.resize(size);  // clears only what it adds
    std::size_t have = 0;
    for (;;) {
      char probe[4096];
      const bool full = have == bytes.size();
      const ssize_t n =
          full ? read(fd, probe, sizeof probe) : read(fd, bytes.data() + have, bytes.size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        contents = {FileState::kUnusable, {}, SystemReason(errno), {}};
        break;
      }
      if (n == 0) {
        bytes.resize(have);
        break;
      }
      if (full) bytes.append(probe, static_cast<std::size_t>(n));
      have += static_cast<std::size_t>(n);
      if (have >= size_limit) {
        contents = {FileState::kUnusable, {}, SystemReason(EFBIG), {}};
        break;
      }
    }
  }
  close(fd);
  return contents;
}

}  // namespace kelvoran
