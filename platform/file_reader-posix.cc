#include "platform/file_reader-posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "engine/profile_text.h"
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

namespace {

// Makes `bytes` hold `size` bytes, keeping its memory where it is large
// enough. A buffer too small would copy the last file's text into its
// larger successor, and both would exist at once. It grows with room to
// spare: the files of a folder differ a little in size, and a buffer that
// fits is cleared only past the last file's text, where one grown to each
// larger file was cleared whole (7 of the 11 files of a set).
void Fit(std::string& bytes, std::size_t size) {
  if (bytes.capacity() < size) {
    bytes.clear();
    bytes.reserve(size + size / 16);
  }
  bytes.resize(size);  // clears only what it adds
}

// Reads into `bytes`, sized to what is expected, from `have` on: to its
// size where `to_end` is false, else to the end of the file, growing only
// if the file does while it is read, which the identity then tells. The
// bytes read, or `contents` made unusable and nullopt. `before`: what
// earlier parts hold, for the size limit.
std::optional<std::size_t> ReadOn(int fd, std::string& bytes, std::size_t have, bool to_end,
                                  std::uint64_t before, std::uint64_t size_limit,
                                  FileContents& contents) {
  for (;;) {
    char probe[4096];
    const bool full = have == bytes.size();
    if (full && !to_end) return have;
    const ssize_t n =
        full ? read(fd, probe, sizeof probe) : read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      contents = {FileState::kUnusable, {}, {}, SystemReason(errno), {}};
      return std::nullopt;
    }
    if (n == 0) {
      bytes.resize(have);
      return have;
    }
    if (full) bytes.append(probe, static_cast<std::size_t>(n));
    have += static_cast<std::size_t>(n);
    if (before + have >= size_limit) {
      contents = {FileState::kUnusable, {}, {}, SystemReason(EFBIG), {}};
      return std::nullopt;
    }
  }
}

// How far past the middle of a file read in parts its second part may
// begin: a section header within that many bytes, or the file is read whole.
constexpr std::size_t kPartWindow = 64 << 10;

// Reads an open regular file of `size` bytes within the limit into
// `contents`, as ReadProfileFileInParts says.
void ReadOpenFile(int fd, std::size_t size, std::uint64_t size_limit, std::uint64_t parts_from,
                  std::string buffer, std::string second_buffer, FileContents& contents) {
  std::string& bytes = contents.bytes;
  bytes = std::move(buffer);
  if (size < parts_from) {
    Fit(bytes, size);
    ReadOn(fd, bytes, 0, true, 0, size_limit, contents);
    return;
  }
  // The first half, and as far past it as a header may begin the second
  // part: its line is read whole.
  const std::size_t half = size / 2, first = std::min(size, half + kPartWindow);
  Fit(bytes, first);
  const std::optional<std::size_t> have = ReadOn(fd, bytes, 0, false, 0, size_limit, contents);
  if (!have) return;
  const std::size_t start =
      PartStart(std::string_view(bytes).substr(0, *have), half == 0 ? 0 : half - 1);
  if (start == std::string_view::npos) {
    // Read whole after all: the bytes read stay where they are.
    if (bytes.capacity() < size) bytes.reserve(size + size / 16);
    bytes.resize(size);
    ReadOn(fd, bytes, *have, true, 0, size_limit, contents);
    return;
  }
  std::string& second = contents.second;
  second = std::move(second_buffer);
  Fit(second, size - start);
  const std::size_t moved = *have - start;
  std::memcpy(second.data(), bytes.data() + start, moved);
  bytes.resize(start);
  ReadOn(fd, second, moved, true, start, size_limit, contents);
}

}  // namespace

FileContents ReadProfileFile(const std::string& path, std::uint64_t size_limit,
                             std::string buffer) {
  return ReadProfileFileInParts(path, size_limit, UINT64_MAX, std::move(buffer), {});
}

FileContents ReadProfileFileInParts(const std::string& path, std::uint64_t size_limit,
                                    std::uint64_t parts_from, std::string buffer,
                                    std::string second_buffer) {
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
    if (errno != ENOENT) contents = {FileState::kUnusable, {}, {}, SystemReason(errno), {}};
    return contents;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    contents = {FileState::kUnusable, {}, {}, SystemReason(errno), {}};
  } else if (!S_ISREG(st.st_mode)) {
    contents = {FileState::kUnusable, {}, {}, kNotRegularFile, {}};
  } else if (static_cast<std::uint64_t>(st.st_size) >= size_limit) {
    contents = {FileState::kUnusable, {}, {}, SystemReason(EFBIG), Identity(st)};
  } else {
    contents.state = FileState::kUsable;
    contents.identity = Identity(st);
    ReadOpenFile(fd, static_cast<std::size_t>(st.st_size), size_limit, parts_from,
                 std::move(buffer), std::move(second_buffer), contents);
  }
  close(fd);
  return contents;
}

}  // namespace kelvoran
