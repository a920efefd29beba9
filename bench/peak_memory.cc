// Runs a program and reports its peak resident memory:
//   peak_memory REPORT PROGRAM [ARGUMENTS...]
// writes "<peak KiB> <exit status>" to REPORT and exits with the program's
// status. The benchmark script cannot take the figure from its own wait4:
// Linux counts in a child's peak the image it was forked from, and a child
// of the Python interpreter starts at the interpreter's size. Forked from
// this small program instead, the program's figure is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: peak_memory REPORT PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "peak_memory: fork: %s\n", std::strerror(errno));
    return 2;
  }
  if (child == 0) {
    // argv[0] stays the path given, which the tool reads its folder from.
    execv(argv[2], argv + 2);
    std::fprintf(stderr, "peak_memory: %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "peak_memory: wait4: %s\n", std::strerror(errno));
      return 2;
    }
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr || std::fprintf(report, "%ld %d\n", usage.ru_maxrss, code) < 0 ||
      std::fclose(report) != 0) {
    std::fprintf(stderr, "peak_memory: cannot write %s\n", argv[1]);
    return 2;
  }
  return code;
}
