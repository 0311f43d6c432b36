#include "foundation/threads/stack_trace.h"

#include <backtrace.h>
#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "foundation/threads/thread.h"
#include "foundation/variant/sprintf.h"

namespace utils {
namespace {

constexpr int kMaxFrames = 64;

void IgnoreError(void*, const char*, int) {}  // missing debug information just shortens the text

backtrace_state* State() {
  // libbacktrace keeps what it has read for later calls; the state lives as long as the process.
  static backtrace_state* const state = backtrace_create_state(nullptr, 1, IgnoreError, nullptr);
  return state;
}

std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

struct Walk {
  std::string text;
  int frames = 0;
};

void OnSymbol(void* data, uintptr_t, const char* symname, uintptr_t, uintptr_t) {
  if (symname != nullptr) *static_cast<std::string*>(data) = Demangle(symname);
}

int OnFrame(void* data, uintptr_t pc, const char* filename, int lineno, const char* function) {
  auto* walk = static_cast<Walk*>(data);
  if (pc == static_cast<uintptr_t>(-1)) return 1;  // the unwinder's end mark, past the outermost frame
  std::string name;
  if (function != nullptr) {
    name = Demangle(function);
  } else {
    backtrace_syminfo(State(), pc, OnSymbol, IgnoreError, &name);
  }
  if (name.empty()) name = Sprintf("0x%x", static_cast<uint64_t>(pc));
  walk->text += name;
  walk->text += filename != nullptr ? Sprintf("\n\t%s:%d\n", filename, lineno) : Sprintf("\n\tpc=0x%x\n", static_cast<uint64_t>(pc));
  return ++walk->frames >= kMaxFrames ? 1 : 0;
}

}  // namespace

std::string CurrentStack(int skip) {
  Walk walk;
  walk.text = Sprintf("thread %d [running]:\n", GetCurrentTaskID());
  // One walk at a time: libbacktrace shares the debug information it reads lazily between
  // threads and publishes it with atomics of its own, which the thread checker cannot follow.
  // Stack texts are taken on rare paths (debug mode, panics, blocking uses), so the wait is cheap.
  static std::mutex walk_mu;
  std::lock_guard lock(walk_mu);
  if (backtrace_state* state = State()) backtrace_full(state, skip + 1, OnFrame, IgnoreError, &walk);
  return walk.text;
}

}  // namespace utils
