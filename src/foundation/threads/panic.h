// Panic capture. A panic is an exception: throw utils::Panic(value) where a task cannot go on;
// the Panic records the call stack where it is made. The long-running threads and tasks of the
// host run their work through one of the RunWith... wrappers, which catch any exception that
// escapes the work, so that one failing task never ends the process:
//
//   RunWithPanicHandler(fn)                        the failure goes to PanicHandler
//   RunWithPanicHandlerWithDebugString(fn, debug)  ... to PanicHandlerWithDebugString
//   RunWithPanicHandlerCallBack(fn, cb)            its value goes to cb; nothing is written
//
// The first two guard only while CatchPanic is on (it starts on); with it off fn runs unguarded
// and a failure escapes. GoFunc2 starts fn on a new detached thread under RunWithPanicHandler.
//
// PanicHandler writes the dump file LogDir + "<program>-<pid>-<seq>-<yyyymmdd>-dump.log"
// (seq counts this process's dumps from 1; mode 0660 before the creation mask; appended to),
// holding the failure's value and "\r\n", "========\r\n" and the stack, and echoes it on
// standard output. PanicHandlerWithDebugString also appends "\n数据:" and the debug text. When
// the file cannot be written, the same facts go to standard error (PanicHandler) or standard
// output (PanicHandlerWithDebugString) as lines "存储异常文件失败: <error>",
// "捕捉到的异常: <value>", "异常堆栈信息: <stack>" (and "数据: <debug>"). A hook set with
// SetPanicHook is asked first; when it answers true the failure is dealt with.
#pragma once

#include <cxxabi.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/core/error.h"
#include "foundation/variant/variant.h"

namespace utils {

// The panic-capture switch, on from the start of the process.
extern std::atomic<bool> CatchPanic;

class Panic : public std::exception {
 public:
  explicit Panic(Variant value);  // records the current call stack
  const Variant& value() const noexcept { return data_->value; }
  const std::string& stack() const noexcept { return data_->stack; }
  const char* what() const noexcept override { return data_->text.c_str(); }

 private:
  struct Data {
    Variant value;
    std::string text;  // value's "%v" form
    std::string stack;
  };
  std::shared_ptr<const Data> data_;  // shared, so that copying the exception cannot fail
};

// A caught failure: its value and the stack it came from.
struct PanicInfo {
  Variant value;
  std::string stack;
};
// Inside a catch block: the failure in flight. A Panic gives its value and the stack where it
// was made; another std::exception its what() text, and anything else "unknown exception",
// each with the stack of the catcher (where the exception came from is not recorded).
PanicInfo CurrentPanicInfo();

// The hook gets the failure's value and the arguments (none, or the debug text); true means
// the failure is dealt with and nothing is written.
using PanicHookFunc = std::function<bool(const Variant& value, const VariantList& args)>;
void SetPanicHook(PanicHookFunc hook);

void PanicHandler(const PanicInfo& failure);
void PanicHandlerWithDebugString(const PanicInfo& failure, std::string_view debug);

namespace internal {
template <class Fn, class OnFailure>
void CatchFailures(Fn&& fn, OnFailure&& onFailure) {
  try {
    fn();
  } catch (abi::__forced_unwind&) {
    throw;  // thread cancellation must go on unwinding
  } catch (...) {
    onFailure(CurrentPanicInfo());
  }
}
}  // namespace internal

template <class Fn>
void RunWithPanicHandlerCallBack(Fn&& fn, const std::function<void(const Variant&)>& cb) {
  internal::CatchFailures(fn, [&](const PanicInfo& failure) {
    if (cb) cb(failure.value);
  });
}

template <class Fn>
void RunWithPanicHandler(Fn&& fn) {
  if (!CatchPanic.load(std::memory_order_relaxed)) return fn();
  internal::CatchFailures(fn, [](const PanicInfo& failure) { PanicHandler(failure); });
}

template <class Fn>
void RunWithPanicHandlerWithDebugString(Fn&& fn, std::string_view debug) {
  if (!CatchPanic.load(std::memory_order_relaxed)) return fn();
  internal::CatchFailures(fn, [debug](const PanicInfo& failure) { PanicHandlerWithDebugString(failure, debug); });
}

// Starts fn on a new detached thread under RunWithPanicHandler; the error when no thread could
// be started (fn then does not run).
Error GoFunc2(std::function<void()> fn);

}  // namespace utils
