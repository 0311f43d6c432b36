// InstallCrashHandler: what the process does on a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL). A
// crash cannot be caught like a panic: the handler writes what it safely can to standard error
// (the signal, the faulting address and the raw call stack) and ends the process with the same
// signal, so the supervisor sees the crash. The main thread gets an alternate signal stack, so a
// stack overflow there is reported too.
//
// Sanitizer builds keep the sanitizers' own reports unless force is set (tests).
#pragma once

namespace utils {

void InstallCrashHandler(bool force = false);

}  // namespace utils
