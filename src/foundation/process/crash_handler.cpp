#include "foundation/process/crash_handler.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "foundation/process/unwind_table_pages.h"
#include "platform/os/thread.h"

namespace utils {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
alignas(16) char g_alt_stack[64 * 1024];

// Only async-signal-safe calls below: write(2), no allocation, no locks.
void WriteText(const char* s) {
  size_t n = std::strlen(s);
  while (n > 0) {
    const ssize_t w = ::write(STDERR_FILENO, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

void WriteHex(uintptr_t v) {
  char buf[2 + 2 * sizeof v + 1];
  char* p = buf + sizeof buf;
  *--p = '\0';
  do {
    *--p = "0123456789abcdef"[v & 15];
    v >>= 4;
  } while (v != 0);
  *--p = 'x';
  *--p = '0';
  WriteText(p);
}

void WriteDecimal(int v) {
  char buf[16];
  char* p = buf + sizeof buf;
  *--p = '\0';
  unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) *--p = '-';
  WriteText(p);
}

void OnCrash(int sig, siginfo_t* info, void*) {
  WriteText("fatal signal ");
  WriteDecimal(sig);
  WriteText(" (");
  WriteText(sigabbrev_np(sig) ? sigabbrev_np(sig) : "?");
  WriteText(") at address ");
  WriteHex(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr));
  WriteText("\ncall stack:\n");
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
  // End with the same signal under its default action, so the exit status tells the crash.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void InstallCrashHandler([[maybe_unused]] bool force) {
#ifdef PLATFORM_OS_SANITIZED
  if (!force) return;
#endif
  // backtrace() loads its unwinder on first use, which is not safe inside the handler: do it now,
  // and give back the pages of the unwind table that the first use read through.
  void* warm[1];
  ::backtrace(warm, 1);
  GiveBackUnwindTablePages();
  stack_t ss{};
  ss.ss_sp = g_alt_stack;
  ss.ss_size = sizeof g_alt_stack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = OnCrash;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (const int sig : kSignals) sigaction(sig, &sa, nullptr);
}

}  // namespace utils
