// What an interrupted or crashed run leaves. A console's Ctrl+C, Ctrl+Break
// or close, and a crash that nothing else handles, remove the temporary
// files registered here. An interrupt then ends the run with the status of
// a program ended by Ctrl+C (STATUS_CONTROL_C_EXIT); a crash ends it as any
// failure does, with one line on standard output and status 1, instead of
// a debugger's report. The language files themselves are safe: a pass
// changes only its copy.
#include <windows.h>

#include <initializer_list>

#include "platform/interrupts.h"

namespace kelvoran {

namespace {

std::atomic<InterruptCleanup*> active{nullptr};

// Room for the wide form of one name, outside the stack: a crash may come
// from a stack that has no room left.
wchar_t wide_name[32768 + 8];

// `path` (UTF-8) in `wide_name`, with the long-path prefix where an
// absolute path needs it, a drive's or a share's; false when it does not
// fit.
bool Widen(const char* path) {
  constexpr int kRoom = 32768;
  int at = 0;
  const bool on_drive = path[0] != '\0' && path[1] == ':' && path[2] == '\\';
  const bool on_share = path[0] == '\\' && path[1] == '\\' && path[2] != '?' && path[2] != '.';
  if ((on_drive || on_share) && lstrlenA(path) >= MAX_PATH - 12) {
    for (const wchar_t c : {L'\\', L'\\', L'?', L'\\'}) wide_name[at++] = c;
    if (on_share) {
      for (const wchar_t c : {L'U', L'N', L'C'}) wide_name[at++] = c;
      ++path;  // the share's own "\\" becomes the prefix's "UNC\"
    }
  }
  const int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, wide_name + at, kRoom);
  return length > 0;
}

// Ctrl+C, Ctrl+Break, the console's close, a logoff or a shutdown. The
// system runs this on a thread of its own while the run goes on: the
// temporaries are removed once no step is giving one a name, and the
// process then ends at once, as Windows ends a program on Ctrl+C, without
// running the code that ends a process normally, which waits for locks
// the interrupted run may hold.
BOOL WINAPI OnConsoleEvent(DWORD) {
  if (InterruptCleanup* cleanup = active.load()) cleanup->RemoveAll();
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

void AppendHex(char*& out, unsigned long value) {
  for (int shift = 28; shift >= 0; shift -= 4) *out++ = "0123456789ABCDEF"[(value >> shift) & 0xF];
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS* info) {
  if (InterruptCleanup* cleanup = active.load()) cleanup->RemoveAll();
  char line[96];
  char* out = line;
  for (const char* text = "Internal error: exception "; *text != '\0';) *out++ = *text++;
  AppendHex(out, info->ExceptionRecord->ExceptionCode);
  for (const char* text = " at "; *text != '\0';) *out++ = *text++;
  AppendHex(out, static_cast<unsigned long>(
                     reinterpret_cast<ULONG_PTR>(info->ExceptionRecord->ExceptionAddress)));
  *out++ = '\n';
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(out - line), &written,
            nullptr);
  // Nothing of the process is trusted any more: no clean-up code runs.
  TerminateProcess(GetCurrentProcess(), 1);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

InterruptCleanup::InterruptCleanup() {
  active.store(this);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  SetUnhandledExceptionFilter(OnCrash);
}

InterruptCleanup::~InterruptCleanup() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  active.store(nullptr);
}

void InterruptCleanup::RemoveAll() noexcept {
  stopping_.store(true);
  // A console event comes on a thread of its own, and waits for the steps
  // under way: a file created, a flush and rename, or a write of the
  // profile functions, which may create a file. A crash in such a step
  // waits only for the other thread's: its own never ends.
  const std::thread::id here = std::this_thread::get_id();
  if (here != interrupted_thread_)
    while (naming_own_.load() > 0) Sleep(0);
  if (here != helper_.load())
    while (naming_.load() > 0) Sleep(0);
  for (std::atomic<const char*>& slot : names_) {
    const char* path = slot.load();
    if (path == nullptr || !Widen(path)) continue;
    // A read of the profile functions holds the file for a moment without
    // letting it be removed; the run goes on meanwhile, and soon lets go.
    for (int attempt = 0; attempt < 2000; ++attempt) {
      if (DeleteFileW(wide_name) || GetLastError() != ERROR_SHARING_VIOLATION) break;
      Sleep(1);
    }
  }
}

// Every step is counted: the interrupt never comes in the run's own thread.
// Once an interrupt is under way the run waits to be ended, as a failure
// of its own would end the process while the interrupt removes the files.
bool InterruptCleanup::BeginNaming() noexcept {
  const std::thread::id here = std::this_thread::get_id();
  std::atomic<int>& count = here == interrupted_thread_ ? naming_own_ : naming_;
  if (&count == &naming_) helper_.store(here);
  count.fetch_add(1);
  if (!stopping_.load()) return true;
  count.fetch_sub(1);
  for (;;) Sleep(INFINITE);
}

void InterruptCleanup::EndNaming() noexcept {
  (std::this_thread::get_id() == interrupted_thread_ ? naming_own_ : naming_).fetch_sub(1);
}

}  // namespace kelvoran
