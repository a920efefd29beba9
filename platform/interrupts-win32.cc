// What an interrupted or crashed run leaves. A console's Ctrl+C, Ctrl+Break
// or close, and a crash that nothing else handles, remove the temporary
// files registered here; a crash then ends the run as any failure does, with
// one line on standard output and status 1, instead of a debugger's report.
// The language files themselves are safe: a pass changes only its copy.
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
// absolute path needs it; false when it does not fit.
bool Widen(const char* path) {
  constexpr int kRoom = 32768;
  int at = 0;
  const bool absolute = path[0] != '\0' && path[1] == ':' && path[2] == '\\';
  if (absolute && lstrlenA(path) >= MAX_PATH - 12) {
    for (const wchar_t c : {L'\\', L'\\', L'?', L'\\'}) wide_name[at++] = c;
  }
  const int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, wide_name + at, kRoom);
  return length > 0;
}

BOOL WINAPI OnConsoleEvent(DWORD) {
  if (InterruptCleanup* cleanup = active.load()) cleanup->RemoveAll();
  // Then the system's own handling, which ends the process.
  return FALSE;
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
  for (std::atomic<const char*>& slot : names_)
    if (const char* path = slot.load())
      if (Widen(path)) DeleteFileW(wide_name);
}

}  // namespace kelvoran
