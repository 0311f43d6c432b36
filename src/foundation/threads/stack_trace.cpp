#include "foundation/threads/stack_trace.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <execinfo.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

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

// One walk or render at a time: libbacktrace shares the debug information it reads lazily
// between threads and publishes it with atomics of its own, which the thread checker cannot
// follow. Stack texts are made on rare paths (reports, panics, blocking uses), so the wait is
// cheap.
std::mutex& WalkMutex() {
  static std::mutex walk_mu;
  return walk_mu;
}

}  // namespace

struct CapturedStack::Frames {
  Time taken;
  uint64_t thread = 0;
  std::vector<uintptr_t> pcs;  // return addresses, innermost first
};

__attribute__((noinline)) CapturedStack CapturedStack::Take(int skip) {
  void* pcs[kMaxFrames + 1];
  const int n = backtrace(pcs, kMaxFrames + 1);  // the unwinder only: no debug information is read
  auto frames = std::make_shared<Frames>();
  frames->taken = Time::Now();
  frames->thread = GetCurrentTaskID();
  for (int i = skip + 1; i < n; ++i) frames->pcs.push_back(reinterpret_cast<uintptr_t>(pcs[i]));
  CapturedStack out;
  out.frames_ = std::move(frames);
  return out;
}

Time CapturedStack::Taken() const { return frames_ ? frames_->taken : Time(); }

std::string CapturedStack::Text() const {
  if (!frames_) return {};
  Walk walk;
  walk.text = Sprintf("thread %d [running]:\n", frames_->thread);
  std::lock_guard lock(WalkMutex());
  backtrace_state* state = State();
  for (const uintptr_t pc : frames_->pcs) {
    if (walk.frames >= kMaxFrames) break;
    // A return address: the call is the instruction before it, as the unwinder reads it.
    if (state == nullptr || backtrace_pcinfo(state, pc - 1, OnFrame, IgnoreError, &walk) != 0) break;
  }
  return walk.text;
}

std::string CurrentStack(int skip) {
  Walk walk;
  walk.text = Sprintf("thread %d [running]:\n", GetCurrentTaskID());
  std::lock_guard lock(WalkMutex());
  if (backtrace_state* state = State()) backtrace_full(state, skip + 1, OnFrame, IgnoreError, &walk);
  return walk.text;
}

}  // namespace utils
