// A preloaded library that makes one chosen call of a process fail, so that
// a test can prove every failure path leaves the files whole.
//
//   KELVORAN_FAULT_AT=N     the Nth write-side call fails (1-based; 0: none)
//   KELVORAN_FAULT_FILE=KEY ...the Nth of those of file KEY instead: the
//                           calls of passes that run together come in no
//                           fixed order, but each file's calls do
//   KELVORAN_FAULT_LOG=PATH every write-side call is appended to PATH as
//                           "<n> <call> <key> <k> <thread> <what>", the kth
//                           call of file <key>, made on the process's first
//                           thread ("main") or another (its id), the failed
//                           one marked "FAIL=<errno>" before <what>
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
//
// A call's file (its key) is the base name of the file a thread read last
// for a new file made beside it (unnamed, or named as a temporary), then
// that of the new file's descriptor and of the names it is given; for any
// other call the base name of its path.
#undef _FORTIFY_SOURCE
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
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
constexpr int kKey = 64;
constexpr int kNames = 256;
constexpr int kKeys = 512;

struct Named {
  char name[160];
  char key[kKey];
};

struct Counted {
  char key[kKey];
  long calls;
};

struct State {
  long fail_at = 0;
  const char* fail_file = nullptr;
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
  char key[kMaxFd][kKey] = {};
  Named names[kNames] = {};  // temporary names given, and their file
  int name_count = 0;
  Counted keys[kKeys] = {};
  int key_count = 0;
};

constinit State state;
// The calls of several threads are counted one at a time.
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
// The base name of the file this thread read last.
thread_local char current[kKey] = "";

struct Locked {
  Locked() { pthread_mutex_lock(&lock); }
  ~Locked() { pthread_mutex_unlock(&lock); }
};

State& S() {
  if (!state.ready) {
    state.ready = true;
    if (const char* at = getenv("KELVORAN_FAULT_AT")) state.fail_at = atol(at);
    state.fail_file = getenv("KELVORAN_FAULT_FILE");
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

void SetKey(char* to, const char* key) { snprintf(to, kKey, "%s", key && *key ? key : "-"); }

const char* FdKey(int fd) { return fd >= 0 && fd < kMaxFd && S().key[fd][0] ? S().key[fd] : "-"; }

bool IsTemporaryName(const char* path) { return strncmp(BaseName(path), ".kelvoran-", 10) == 0; }

// The file of a temporary name, or else of the path itself.
const char* PathKey(const char* path) {
  State& s = S();
  for (int i = 0; i < s.name_count; ++i)
    if (strcmp(s.names[i].name, path) == 0) return s.names[i].key;
  return *BaseName(path) ? BaseName(path) : "-";
}

void RememberName(const char* path, const char* key) {
  State& s = S();
  for (int i = 0; i < s.name_count; ++i)
    if (strcmp(s.names[i].name, path) == 0) {
      SetKey(s.names[i].key, key);
      return;
    }
  if (s.name_count == kNames) return;
  snprintf(s.names[s.name_count].name, sizeof s.names[0].name, "%s", path);
  SetKey(s.names[s.name_count].key, key);
  ++s.name_count;
}

long CountOf(const char* key) {
  State& s = S();
  for (int i = 0; i < s.key_count; ++i)
    if (strcmp(s.keys[i].key, key) == 0) return ++s.keys[i].calls;
  if (s.key_count == kKeys) return 0;
  SetKey(s.keys[s.key_count].key, key);
  s.keys[s.key_count].calls = 1;
  return s.keys[s.key_count++].calls;
}

// Counts one write-side call of file `key`; true when this one is to fail.
// The log is written with raw system calls so that it is never counted
// itself. Called with the lock held.
bool Fails(const char* call, const char* key, const char* what, int error) {
  State& s = S();
  const long n = ++s.calls;
  const long k = CountOf(key);
  const bool fail = s.fail_file ? strcmp(key, s.fail_file) == 0 && k == s.fail_at : n == s.fail_at;
  if (s.log_fd >= 0) {
    char line[512];
    char mark[32] = "";
    if (fail) snprintf(mark, sizeof mark, "FAIL=%d ", error);
    char thread[24] = "main";
    if (const long tid = syscall(SYS_gettid); tid != getpid())
      snprintf(thread, sizeof thread, "%ld", tid);
    const int len = snprintf(line, sizeof line, "%ld %s %s %ld %s %s%s\n", n, call, key, k, thread,
                             mark, what ? what : "");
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

void Opened(int fd, const char* path, int flags, const char* key) {
  if (fd < 0 || fd >= kMaxFd) return;
  State& s = S();
  s.writable[fd] = OpensForWriting(flags);
  snprintf(s.path[fd], sizeof s.path[fd], "%s", path);
  SetKey(s.key[fd], key);
  s.read_target[fd] = s.read_name && strcmp(BaseName(path), s.read_name) == 0;
  s.reads[fd] = 0;
}

enum class Relative { kToCwd, kToDirFd };

int OpenCommon(const char* real_name, Relative relative, int dirfd, const char* path, int flags,
               mode_t mode) {
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  if (unnamed && S().no_tmpfile) return FailWith(EOPNOTSUPP);
  const bool creates = (flags & O_CREAT) != 0 || unnamed;
  const int error = creates ? ENOSPC : EACCES;
  char key[kKey];
  if (unnamed || IsTemporaryName(path))
    SetKey(key, *current ? current : BaseName(path));
  else
    SetKey(key, BaseName(path));
  {
    const Locked locked;
    if (OpensForWriting(flags) && Fails(real_name, key, path, error)) return FailWith(error);
  }
  int fd;
  if (relative == Relative::kToCwd) {
    using OpenFn = int (*)(const char*, int, ...);
    fd = Real<OpenFn>(real_name)(path, flags, mode);
  } else {
    using OpenAtFn = int (*)(int, const char*, int, ...);
    fd = Real<OpenAtFn>(real_name)(dirfd, path, flags, mode);
  }
  const Locked locked;
  Opened(fd, path, flags, key);
  // The system's own files (/proc) are no file of the run.
  if (fd >= 0 && !OpensForWriting(flags) && (flags & O_DIRECTORY) == 0 &&
      strncmp(path, "/proc/", 6) != 0)
    SetKey(current, BaseName(path));
  if (fd >= 0 && IsTemporaryName(path)) RememberName(path, key);
  return fd;
}

mode_t ModeArg(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

bool IsWritable(int fd) { return fd >= 0 && fd < kMaxFd && S().writable[fd]; }

// A call on a descriptor, counted as its file's.
bool FdFails(const char* call, int fd, int error) {
  const Locked locked;
  return Fails(call, FdKey(fd), FdName(fd), error);
}

bool WritableFdFails(const char* call, int fd, int error) {
  const Locked locked;
  return IsWritable(fd) && Fails(call, FdKey(fd), FdName(fd), error);
}

// A call on a path: a temporary name's file, or the path's own.
bool PathFails(const char* call, const char* path, const char* what, int error) {
  const Locked locked;
  return Fails(call, PathKey(path), what, error);
}

// The descriptor that a path of /proc/self/fd names, or -1.
int ProcFd(const char* path) {
  const char* prefix = "/proc/self/fd/";
  if (strncmp(path, prefix, strlen(prefix)) != 0) return -1;
  return atoi(path + strlen(prefix));
}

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
  if (WritableFdFails("write", fd, ENOSPC)) return FailWith(ENOSPC);
  return Real<ssize_t (*)(int, const void*, size_t)>("write")(fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  if (WritableFdFails("pwrite", fd, ENOSPC)) return FailWith(ENOSPC);
  return Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, buffer, count, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  if (WritableFdFails("writev", fd, ENOSPC)) return FailWith(ENOSPC);
  return Real<ssize_t (*)(int, const struct iovec*, int)>("writev")(fd, iov, count);
}

// A failed flush still leaves nothing durable; the call is not made.
int fsync(int fd) {
  if (FdFails(IsWritable(fd) ? "fsync" : "fsync-readonly-fd", fd, EIO)) return FailWith(EIO);
  return Real<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
  if (FdFails(IsWritable(fd) ? "fdatasync" : "fdatasync-readonly-fd", fd, EIO))
    return FailWith(EIO);
  return Real<int (*)(int)>("fdatasync")(fd);
}

// Linux frees the descriptor even when close reports a delayed write error.
int close(int fd) {
  bool fail = false;
  {
    const Locked locked;
    const bool writable = IsWritable(fd);
    fail = writable && Fails("close", FdKey(fd), FdName(fd), EIO);
    if (fd >= 0 && fd < kMaxFd) {
      S().writable[fd] = false;
      S().read_target[fd] = false;
    }
  }
  const int result = Real<int (*)(int)>("close")(fd);
  return fail ? FailWith(EIO) : result;
}

ssize_t read(int fd, void* buffer, size_t count) {
  if (fd >= 0 && fd < kMaxFd && S().read_target[fd] && ++S().reads[fd] >= S().read_at)
    return FailWith(EIO);
  return Real<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, count);
}

int rename(const char* from, const char* to) {
  if (PathFails("rename", from, to, EIO)) return FailWith(EIO);
  return Real<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  if (PathFails("renameat", from, to, EIO)) return FailWith(EIO);
  return Real<int (*)(int, const char*, int, const char*)>("renameat")(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  if (PathFails("renameat2", from, to, EIO)) return FailWith(EIO);
  return Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
      from_dir, from, to_dir, to, flags);
}

// A new file made without a name is linked in under one once complete.
int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  char key[kKey];
  {
    const Locked locked;
    const int fd = ProcFd(from);
    SetKey(key, fd >= 0 ? FdKey(fd) : PathKey(from));
    if (Fails("linkat", key, to, EIO)) return FailWith(EIO);
  }
  const int result = Real<int (*)(int, const char*, int, const char*, int)>("linkat")(
      from_dir, from, to_dir, to, flags);
  if (result == 0) {
    const Locked locked;
    RememberName(to, key);
  }
  return result;
}

int chmod(const char* path, mode_t mode) {
  if (PathFails("chmod", path, path, EPERM)) return FailWith(EPERM);
  return Real<int (*)(const char*, mode_t)>("chmod")(path, mode);
}

int fchmod(int fd, mode_t mode) {
  if (FdFails("fchmod", fd, EPERM)) return FailWith(EPERM);
  return Real<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
  if (PathFails("fchmodat", path, path, EPERM)) return FailWith(EPERM);
  return Real<int (*)(int, const char*, mode_t, int)>("fchmodat")(dirfd, path, mode, flags);
}

int chown(const char* path, uid_t uid, gid_t gid) {
  if (PathFails("chown", path, path, EPERM)) return FailWith(EPERM);
  return Real<int (*)(const char*, uid_t, gid_t)>("chown")(path, uid, gid);
}

int lchown(const char* path, uid_t uid, gid_t gid) {
  if (PathFails("lchown", path, path, EPERM)) return FailWith(EPERM);
  return Real<int (*)(const char*, uid_t, gid_t)>("lchown")(path, uid, gid);
}

int fchown(int fd, uid_t uid, gid_t gid) {
  if (FdFails("fchown", fd, EPERM)) return FailWith(EPERM);
  return Real<int (*)(int, uid_t, gid_t)>("fchown")(fd, uid, gid);
}

int fchownat(int dirfd, const char* path, uid_t uid, gid_t gid, int flags) {
  if (PathFails("fchownat", path, path, EPERM)) return FailWith(EPERM);
  return Real<int (*)(int, const char*, uid_t, gid_t, int)>("fchownat")(dirfd, path, uid, gid,
                                                                        flags);
}

}  // extern "C"
