// A preloaded library that makes one chosen call of a process fail, so that
// a test can prove every failure path leaves the files whole.
//
//   KELVORAN_FAULT_AT=N     the Nth write-side call fails (1-based; 0: none)
//   KELVORAN_FAULT_LOG=PATH every write-side call is appended to PATH as
//                           "<n> <call> <what>", the failed one marked
//                           "FAIL=<errno>" before <what>
//   KELVORAN_FAULT_READ=NAME  read() on a file of that base name fails...
//   KELVORAN_FAULT_READ_AT=K  ...from its Kth read on (default 1) with EIO
//   KELVORAN_FAULT_NO_TMPFILE=1  opening an unnamed file (O_TMPFILE) fails
//                           with EOPNOTSUPP, as on a file system without
//                           them; not counted as a call
//
// Write-side calls: open/openat for writing or creating, write, pwrite,
// writev, fsync, fdatasync, close of an fd opened for writing, rename,
// renameat, renameat2, linkat, chmod, fchmod, fchmodat, chown, fchown,
// lchown, fchownat. Each fails with the errno a real system gives for it.
#undef _FORTIFY_SOURCE
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxFd = 4096;

struct State {
  long fail_at = 0;
  long calls = 0;
  int log_fd = -1;
  const char* read_name = nullptr;
  long read_at = 1;
  bool no_tmpfile = false;
  bool ready = false;
  bool writable[kMaxFd] = {};
  bool read_target[kMaxFd] = {};
  long reads[kMaxFd] = {};
  char path[kMaxFd][160] = {};
};

constinit State state;

State& S() {
  if (!state.ready) {
    state.ready = true;
    if (const char* at = getenv("KELVORAN_FAULT_AT")) state.fail_at = atol(at);
    state.read_name = getenv("KELVORAN_FAULT_READ");
    if (const char* k = getenv("KELVORAN_FAULT_READ_AT")) state.read_at = atol(k);
    state.no_tmpfile = getenv("KELVORAN_FAULT_NO_TMPFILE") != nullptr;
    if (const char* log = getenv("KELVORAN_FAULT_LOG"))
      state.log_fd = static_cast<int>(
          syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  }
  return state;
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

const char* FdName(int fd) {
  return fd >= 0 && fd < kMaxFd && S().path[fd][0] ? S().path[fd] : "(fd)";
}

// Counts one write-side call; true when this one is to fail. The log is
// written with raw system calls so that it is never counted itself.
bool Fails(const char* call, const char* what, int error) {
  State& s = S();
  const long n = ++s.calls;
  const bool fail = n == s.fail_at;
  if (s.log_fd >= 0) {
    char line[512];
    char mark[32] = "";
    if (fail) snprintf(mark, sizeof mark, "FAIL=%d ", error);
    const int len = snprintf(line, sizeof line, "%ld %s %s%s\n", n, call, mark, what ? what : "");
    if (len > 0)
      syscall(SYS_write, s.log_fd, line,
              static_cast<size_t>(len < static_cast<int>(sizeof line) ? len : sizeof line - 1));
  }
  return fail;
}

int FailWith(int error) {
  errno = error;
  return -1;
}

bool OpensForWriting(int flags) {
  return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

void Opened(int fd, const char* path, int flags) {
  if (fd < 0 || fd >= kMaxFd) return;
  State& s = S();
  s.writable[fd] = OpensForWriting(flags);
  snprintf(s.path[fd], sizeof s.path[fd], "%s", path);
  s.read_target[fd] = s.read_name && strcmp(BaseName(path), s.read_name) == 0;
  s.reads[fd] = 0;
}

enum class Relative { kToCwd, kToDirFd };

int OpenCommon(const char* real_name, Relative relative, int dirfd, const char* path, int flags,
               mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE && S().no_tmpfile) return FailWith(EOPNOTSUPP);
  const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  const int error = creates ? ENOSPC : EACCES;
  if (OpensForWriting(flags) && Fails(real_name, path, error)) return FailWith(error);
  int fd;
  if (relative == Relative::kToCwd) {
    using OpenFn = int (*)(const char*, int, ...);
    fd = Real<OpenFn>(real_name)(path, flags, mode);
  } else {
    using OpenAtFn = int (*)(int, const char*, int, ...);
    fd = Real<OpenAtFn>(real_name)(dirfd, path, flags, mode);
  }
  Opened(fd, path, flags);
  return fd;
}

mode_t ModeArg(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

bool IsWritable(int fd) { return fd >= 0 && fd < kMaxFd && S().writable[fd]; }

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArg(flags, args);
  va_end(args);
  return OpenCommon("open", Relative::kToCwd, AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArg(flags, args);
  va_end(args);
  return OpenCommon("open64", Relative::kToCwd, AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArg(flags, args);
  va_end(args);
  return OpenCommon("openat", Relative::kToDirFd, dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArg(flags, args);
  va_end(args);
  return OpenCommon("openat64", Relative::kToDirFd, dirfd, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
  return OpenCommon("open", Relative::kToCwd, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  if (IsWritable(fd) && Fails("write", FdName(fd), ENOSPC)) return FailWith(ENOSPC);
  return Real<ssize_t (*)(int, const void*, size_t)>("write")(fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  if (IsWritable(fd) && Fails("pwrite", FdName(fd), ENOSPC)) return FailWith(ENOSPC);
  return Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, buffer, count, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  if (IsWritable(fd) && Fails("writev", FdName(fd), ENOSPC)) return FailWith(ENOSPC);
  return Real<ssize_t (*)(int, const struct iovec*, int)>("writev")(fd, iov, count);
}

// A failed flush still leaves nothing durable; the call is not made.
int fsync(int fd) {
  if (Fails(IsWritable(fd) ? "fsync" : "fsync-readonly-fd", FdName(fd), EIO)) return FailWith(EIO);
  return Real<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
  if (Fails(IsWritable(fd) ? "fdatasync" : "fdatasync-readonly-fd", FdName(fd), EIO))
    return FailWith(EIO);
  return Real<int (*)(int)>("fdatasync")(fd);
}

// Linux frees the descriptor even when close reports a delayed write error.
int close(int fd) {
  const bool writable = IsWritable(fd);
  if (fd >= 0 && fd < kMaxFd) {
    S().writable[fd] = false;
    S().read_target[fd] = false;
  }
  const bool fail = writable && Fails("close", FdName(fd), EIO);
  const int result = Real<int (*)(int)>("close")(fd);
  return fail ? FailWith(EIO) : result;
}

ssize_t read(int fd, void* buffer, size_t count) {
  if (fd >= 0 && fd < kMaxFd && S().read_target[fd] && ++S().reads[fd] >= S().read_at)
    return FailWith(EIO);
  return Real<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, count);
}

int rename(const char* from, const char* to) {
  if (Fails("rename", to, EIO)) return FailWith(EIO);
  return Real<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  if (Fails("renameat", to, EIO)) return FailWith(EIO);
  return Real<int (*)(int, const char*, int, const char*)>("renameat")(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  if (Fails("renameat2", to, EIO)) return FailWith(EIO);
  return Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
      from_dir, from, to_dir, to, flags);
}

// A new file made without a name is linked in under one once complete.
int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (Fails("linkat", to, EIO)) return FailWith(EIO);
  return Real<int (*)(int, const char*, int, const char*, int)>("linkat")(from_dir, from, to_dir,
                                                                          to, flags);
}

int chmod(const char* path, mode_t mode) {
  if (Fails("chmod", path, EPERM)) return FailWith(EPERM);
  return Real<int (*)(const char*, mode_t)>("chmod")(path, mode);
}

int fchmod(int fd, mode_t mode) {
  if (Fails("fchmod", FdName(fd), EPERM)) return FailWith(EPERM);
  return Real<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
  if (Fails("fchmodat", path, EPERM)) return FailWith(EPERM);
  return Real<int (*)(int, const char*, mode_t, int)>("fchmodat")(dirfd, path, mode, flags);
}

int chown(const char* path, uid_t uid, gid_t gid) {
  if (Fails("chown", path, EPERM)) return FailWith(EPERM);
  return Real<int (*)(const char*, uid_t, gid_t)>("chown")(path, uid, gid);
}

int lchown(const char* path, uid_t uid, gid_t gid) {
  if (Fails("lchown", path, EPERM)) return FailWith(EPERM);
  return Real<int (*)(const char*, uid_t, gid_t)>("lchown")(path, uid, gid);
}

int fchown(int fd, uid_t uid, gid_t gid) {
  if (Fails("fchown", FdName(fd), EPERM)) return FailWith(EPERM);
  return Real<int (*)(int, uid_t, gid_t)>("fchown")(fd, uid, gid);
}

int fchownat(int dirfd, const char* path, uid_t uid, gid_t gid, int flags) {
  if (Fails("fchownat", path, EPERM)) return FailWith(EPERM);
  return Real<int (*)(int, const char*, uid_t, gid_t, int)>("fchownat")(dirfd, path, uid, gid,
                                                                        flags);
}

}  // extern "C"
