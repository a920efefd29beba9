#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "seam/paths.h"

namespace kelvoran {

namespace {

std::string WorkingDirectory() {
  std::string dir(256, '\0');
  while (getcwd(dir.data(), dir.size()) == nullptr) {
    if (errno != ERANGE) return {};
    dir.resize(dir.size() * 2);
  }
  dir.resize(std::char_traits<char>::length(dir.c_str()));
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file this very code was mapped from, as the system tells it: its
// device, inode and path. Its own mapping, not /proc/self/exe, which names
// the loader or the debugger's tool when the program is started through
// one of them.
struct MappedFile {
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;
};

std::optional<MappedFile> ThisExecutable() {
  const auto here = reinterpret_cast<std::uintptr_t>(&ThisExecutable);
  // Read with plain calls: the stream library would cost more memory than
  // the whole run of a small set.
  std::string maps;
  if (const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC); fd >= 0) {
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) maps.append(chunk, n);
    close(fd);
  }
  for (std::size_t at = 0; at < maps.size();) {
    std::size_t line_end = maps.find('\n', at);
    if (line_end == std::string::npos) line_end = maps.size();
    const std::string line = maps.substr(at, line_end - at);
    at = line_end + 1;
    std::uintptr_t begin = 0, end = 0;
    unsigned major_number = 0, minor_number = 0;
    unsigned long long inode = 0;
    int path_at = 0;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %*s %*s %x:%x %llu %n", &begin, &end,
                    &major_number, &minor_number, &inode, &path_at) < 5 ||
        here < begin || here >= end)
      continue;
    MappedFile file;
    file.device = makedev(major_number, minor_number);
    file.inode = static_cast<ino_t>(inode);
    if (path_at > 0 && static_cast<std::size_t>(path_at) < line.size() && line[path_at] == '/')
      file.path = line.substr(static_cast<std::size_t>(path_at));
    return file;
  }
  return std::nullopt;
}

std::string SystemExecutablePath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The path the process was started by: `argv0` as given, made absolute, or
// looked up on PATH as a shell looks it up; empty when it names nothing.
std::string StartedAs(const char* argv0) {
  const std::string name = argv0 != nullptr ? argv0 : "";
  if (name.find('/') != std::string::npos) {
    if (name.front() == '/') return name;
    std::string_view relative = name;
    while (relative.substr(0, 2) == "./") relative.remove_prefix(2);
    return WorkingDirectory() + std::string(relative);
  }
  // Started by name alone: the shell found it on PATH, so look where it looked.
  if (!name.empty()) {
    const char* path_variable = std::getenv("PATH");
    const std::string search = path_variable != nullptr ? path_variable : "";
    for (std::size_t begin = 0; begin <= search.size();) {
      std::size_t end = search.find(':', begin);
      if (end == std::string::npos) end = search.size();
      std::string dir = search.substr(begin, end - begin);
      if (dir.empty() || dir.front() != '/') dir = WorkingDirectory() + dir;
      if (dir.back() != '/') dir += '/';
      if (IsExecutableFile(dir + name)) return dir + name;
      begin = end + 1;
    }
  }
  return {};
}

}  // namespace

std::string ExecutablePath(const char* argv0) {
  // Whoever starts a process chooses its argv[0]: it is believed only where
  // it leads to this very executable, as a link to it does; otherwise the
  // system says where the executable is.
  const std::string started_as = StartedAs(argv0);
  const std::optional<MappedFile> self = ThisExecutable();
  if (!self) return started_as.empty() ? SystemExecutablePath() : started_as;
  struct stat st;
  if (!started_as.empty() && stat(started_as.c_str(), &st) == 0) {
    if (st.st_dev == self->device && st.st_ino == self->inode) return started_as;
    // Kernels before 6.8 show an overlay's mapping with the device of the
    // layer beneath: the inode is the same, and the system's own answer
    // names the file above, as argv[0] does.
    struct stat system;
    if (stat("/proc/self/exe", &system) == 0 && system.st_dev == st.st_dev &&
        system.st_ino == st.st_ino && system.st_ino == self->inode)
      return started_as;
  }
  return self->path.empty() ? SystemExecutablePath() : self->path;
}

std::string_view DirectoryPart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string_view NamePart(std::string_view path) { return path.substr(DirectoryPart(path).size()); }

std::string LogName(std::string_view path) { return std::string(NamePart(path)); }

}  // namespace kelvoran
