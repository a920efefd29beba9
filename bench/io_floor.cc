// The I/O floor of a run over a directory of language files: the reading
// and writing that no implementation of the tool can avoid, and nothing
// else. It reads custom.lng and every other *.lng file once, and writes
// every language file back once, with the bytes it read, the way the tool
// saves: a new file beside it, write, fsync, close, rename over the old
// name; the renames are made durable by one fsync of the directory at the
// end, the least that gives the same guarantee. No parsing. The benchmark
// measures the tool against this.
//   io_floor DIR
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "io_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

bool EndsWithLngIgnoringCase(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view tail = name.substr(name.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 'l' && (tail[2] | 0x20) == 'n' &&
         (tail[3] | 0x20) == 'g';
}

bool IsReference(std::string_view name) {
  static constexpr std::string_view kReference = "custom.lng";
  if (name.size() != kReference.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
    if (c != kReference[i]) return false;
  }
  return true;
}

std::string ReadAll(const std::string& path, mode_t* mode) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open " + path);
  struct stat st;
  if (::fstat(fd, &st) != 0) Fail("cannot stat " + path);
  if (mode != nullptr) *mode = st.st_mode & 07777;
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("cannot read " + path);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  ::close(fd);
  return bytes;
}

void ReplaceDurably(const std::string& directory, const std::string& name, const std::string& bytes,
                    mode_t mode) {
  const std::string path = directory + name;
  std::string temporary = directory + "." + name + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) Fail("cannot create a file beside " + path);
  if (::fchmod(fd, mode) != 0) Fail("cannot set the mode of " + temporary);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("cannot write " + temporary);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) Fail("cannot flush " + temporary);
  if (::close(fd) != 0) Fail("cannot close " + temporary);
  if (::rename(temporary.c_str(), path.c_str()) != 0) Fail("cannot rename over " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: io_floor DIR\n");
    return 2;
  }
  std::string directory = argv[1];
  if (directory.back() != '/') directory += '/';

  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) Fail("cannot list " + directory);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (EndsWithLngIgnoringCase(name) && !IsReference(name)) names.emplace_back(name);
  }
  ::closedir(dir);

  const std::string reference = ReadAll(directory + "custom.lng", nullptr);
  std::size_t read_bytes = reference.size();
  for (const std::string& name : names) {
    mode_t mode = 0644;
    const std::string bytes = ReadAll(directory + name, &mode);
    read_bytes += bytes.size();
    ReplaceDurably(directory, name, bytes, mode);
  }
  const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0 || ::fsync(dir_fd) != 0) Fail("cannot flush " + directory);
  ::close(dir_fd);
  // On stdout, so that a run can be checked at a glance.
  std::printf("%zu files, %zu bytes read\n", names.size() + 1, read_bytes);
  return 0;
}
