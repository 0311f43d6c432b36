#include "foundation/threads/panic.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <optional>

#include "foundation/core/no_destructor.h"
#include "foundation/core/os_error.h"
#include "foundation/core/unique_fd.h"
#include "foundation/files/files.h"
#include "foundation/files/paths.h"
#include "foundation/text/date_helpers.h"
#include "foundation/text/secret_text.h"
#include "foundation/threads/stack_trace.h"
#include "foundation/threads/thread.h"
#include "foundation/variant/sprintf.h"

namespace utils {

std::atomic<bool> CatchPanic{true};

namespace {

std::atomic<int32_t> dump_seq{0};  // dumps named so far in this process

struct HookSlot {
  std::mutex mu;
  PanicHookFunc hook;
};
HookSlot& Hook() {
  static NoDestructor<HookSlot> slot;
  return *slot;
}

// Console lines of one dump are written together, so that two failures at once do not mix them.
std::mutex& ConsoleMutex() {
  static NoDestructor<std::mutex> mu;
  return *mu;
}

std::span<const uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Console output of the failure catchers; a console that cannot be written leaves nowhere to
// report that to.
void Print(int fd, const std::string& text) {
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  WriteFull(fd, "console", AsBytes(text));
}

bool HookTookIt(const PanicInfo& failure, const VariantList& args) {
  PanicHookFunc hook;
  {
    std::lock_guard<std::mutex> lock(Hook().mu);
    hook = Hook().hook;
  }
  return hook && hook(failure.value, args);
}

// Writes the dump of one failure; debug is set for PanicHandlerWithDebugString.
void Dump(const PanicInfo& failure, const std::optional<std::string_view>& debug) {
  if (HookTookIt(failure, debug ? VariantList{Variant(*debug)} : VariantList{})) return;
  const std::string value = failure.value.String();
  // The data being handled came from outside: the dump, a log file, shows it masked.
  const std::string data = debug ? MaskSecretText(*debug) : std::string();
  const int console = debug ? STDOUT_FILENO : STDERR_FILENO;
  const int32_t seq = dump_seq.fetch_add(1, std::memory_order_relaxed) + 1;
  const std::string dir(LogDir);
  ForceCreatePath(dir);
  const std::string name = Sprintf("%s%s-%d-%d-%s-dump.log", dir, ProgramName(), static_cast<int64_t>(::getpid()), seq,
                                   ParseTimeFmt("$yyyy$$mm$$dd$", Time::Now()));

  std::string content = Sprintf("%v\r\n", failure.value) + "========\r\n" + failure.stack;
  if (debug) content += "\n数据:" + data;

  auto fallback = [&](const Error& err) {
    std::string lines = "存储异常文件失败: " + err.Text() + "\n" + "捕捉到的异常: " + value + "\n" +
                        "异常堆栈信息: " + failure.stack + "\n";
    if (debug) lines += "数据: " + data + "\n";
    Print(console, lines);
  };

  UniqueFd file(::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0660));
  if (!file.Valid()) return fallback(PathError("open", name, errno));
  const Error err = WriteFull(file.Get(), name, AsBytes(content)).err;
  file.Reset();

  std::string echo = "存储异常到文件:  " + name + "\n" + "has error\n" + value + "\n" + "debug stack output:\n";
  if (!debug) echo += failure.stack + "\n";
  Print(STDOUT_FILENO, echo);
  if (err) fallback(err);  // a dump cut short still reaches the console whole
}

}  // namespace

Panic::Panic(Variant value) {
  auto data = std::make_shared<Data>();
  data->text = value.String();
  data->value = std::move(value);
  data->stack = CurrentStack(1);
  data_ = std::move(data);
}

PanicInfo CurrentPanicInfo() {
  try {
    throw;
  } catch (const Panic& p) {
    return {p.value(), p.stack()};
  } catch (const std::exception& e) {
    return {Variant(e.what()), CurrentStack(1)};
  } catch (...) {
    return {Variant("unknown exception"), CurrentStack(1)};
  }
}

void SetPanicHook(PanicHookFunc hook) {
  std::lock_guard<std::mutex> lock(Hook().mu);
  Hook().hook = std::move(hook);
}

void PanicHandler(const PanicInfo& failure) { Dump(failure, std::nullopt); }

void PanicHandlerWithDebugString(const PanicInfo& failure, std::string_view debug) { Dump(failure, debug); }

Error GoFunc2(std::function<void()> fn) {
  return StartDetached("gofunc", [fn = std::move(fn)] { RunWithPanicHandler(fn); });
}

}  // namespace utils
