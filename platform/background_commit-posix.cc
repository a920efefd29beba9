#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/background_commit.h"
#if defined(__linux__)
#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace kelvoran {

#if defined(__linux__)

// The kernel's submission and completion queues, mapped into our memory.
struct BackgroundCommit::Ring {
  int fd = -1;
  void* queues = MAP_FAILED;
  std::size_t queues_size = 0;
  void* entries = MAP_FAILED;
  std::size_t entries_size = 0;
  unsigned *sq_tail = nullptr, *sq_mask = nullptr, *sq_array = nullptr;
  unsigned *cq_head = nullptr, *cq_tail = nullptr, *cq_mask = nullptr;
  io_uring_cqe* cqes = nullptr;
  io_uring_sqe* sqes = nullptr;

  ~Ring() {
    if (entries != MAP_FAILED) munmap(entries, entries_size);
    if (queues != MAP_FAILED) munmap(queues, queues_size);
    if (fd >= 0) close(fd);
  }

  bool Open() {
    io_uring_params params{};
    fd = static_cast<int>(syscall(SYS_io_uring_setup, 4, &params));
    // A kernel that maps the two queues apart is too old to rename anyway.
    if (fd < 0 || (params.features & IORING_FEAT_SINGLE_MMAP) == 0) return false;
    const std::size_t sq_size = params.sq_off.array + params.sq_entries * sizeof(unsigned);
    const std::size_t cq_size = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
    queues_size = sq_size > cq_size ? sq_size : cq_size;
    queues = mmap(nullptr, queues_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd,
                  IORING_OFF_SQ_RING);
    entries_size = params.sq_entries * sizeof(io_uring_sqe);
    entries = mmap(nullptr, entries_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd,
                   IORING_OFF_SQES);
    if (queues == MAP_FAILED || entries == MAP_FAILED) return false;
    char* const base = static_cast<char*>(queues);
    const auto at = [base](std::uint32_t offset) {
      return reinterpret_cast<unsigned*>(base + offset);
    };
    sq_tail = at(params.sq_off.tail);
    sq_mask = at(params.sq_off.ring_mask);
    sq_array = at(params.sq_off.array);
    cq_head = at(params.cq_off.head);
    cq_tail = at(params.cq_off.tail);
    cq_mask = at(params.cq_off.ring_mask);
    cqes = reinterpret_cast<io_uring_cqe*>(base + params.cq_off.cqes);
    sqes = static_cast<io_uring_sqe*>(entries);
    return true;
  }

  void Push(const io_uring_sqe& entry) {
    const unsigned tail = *sq_tail;  // only we move it
    const unsigned slot = tail & *sq_mask;
    sqes[slot] = entry;
    sq_array[slot] = slot;
    __atomic_store_n(sq_tail, tail + 1, __ATOMIC_RELEASE);
  }

  bool Submit(unsigned count) {
    for (;;) {
      const long n = syscall(SYS_io_uring_enter, fd, count, 0, 0, nullptr, 0);
      if (n >= 0) return static_cast<unsigned>(n) == count;
      if (errno != EINTR) return false;
    }
  }

  bool Next(io_uring_cqe* done) {
    for (;;) {
      const unsigned head = *cq_head;
      if (head != __atomic_load_n(cq_tail, __ATOMIC_ACQUIRE)) {
        *done = cqes[head & *cq_mask];
        __atomic_store_n(cq_head, head + 1, __ATOMIC_RELEASE);
        return true;
      }
      if (syscall(SYS_io_uring_enter, fd, 0, 1, IORING_ENTER_GETEVENTS, nullptr, 0) < 0 &&
          errno != EINTR)
        return false;
    }
  }
};

namespace {
constexpr std::uint64_t kFlush = 1, kRename = 2;
}  // namespace

BackgroundCommit::~BackgroundCommit() { delete ring_; }

bool BackgroundCommit::Start(int fd, const char* from, const char* to) {
  if (ring_ == nullptr) {
    if (unavailable_) return false;
    ring_ = new Ring;
    if (!ring_->Open()) {
      delete ring_;
      ring_ = nullptr;
      unavailable_ = true;
      return false;
    }
  }
  io_uring_sqe flush{};
  flush.opcode = IORING_OP_FSYNC;
  flush.fd = fd;
  flush.flags = IOSQE_IO_LINK;  // the rename waits for the flush, and needs it to succeed
  flush.user_data = kFlush;
  io_uring_sqe rename{};
  rename.opcode = IORING_OP_RENAMEAT;
  rename.fd = AT_FDCWD;
  rename.addr = reinterpret_cast<std::uintptr_t>(from);
  rename.len = static_cast<unsigned>(AT_FDCWD);
  rename.addr2 = reinterpret_cast<std::uintptr_t>(to);
  rename.user_data = kRename;
  ring_->Push(flush);
  ring_->Push(rename);
  if (ring_->Submit(2)) return true;
  // The queue is in doubt: closing it ends whatever it holds, and the
  // caller commits this file itself.
  delete ring_;
  ring_ = nullptr;
  unavailable_ = true;
  return false;
}

BackgroundCommit::Result BackgroundCommit::Wait() {
  Result result;
  for (int i = 0; i < 2; ++i) {
    io_uring_cqe done{};
    if (!ring_->Next(&done)) {
      result.flush_error = errno;
      break;
    }
    const int error = done.res < 0 ? -done.res : 0;
    (done.user_data == kFlush ? result.flush_error : result.rename_error) = error;
  }
  return result;
}

#else

BackgroundCommit::~BackgroundCommit() = default;
bool BackgroundCommit::Start(int, const char*, const char*) { return false; }
BackgroundCommit::Result BackgroundCommit::Wait() { return {}; }

#endif

}  // namespace kelvoran
