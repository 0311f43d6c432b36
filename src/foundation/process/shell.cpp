#include "foundation/process/shell.h"

#include <cstdio>

#include "foundation/core/no_destructor.h"
#include "foundation/files/files.h"
#include "foundation/process/child_process.h"
#include "foundation/text/date_helpers.h"
#include "foundation/variant/sprintf.h"

namespace utils {

const std::string& Shell() {
  static NoDestructor<const std::string> shell(FileIsExists("/bin/bash") ? "/bin/bash" : "/bin/sh");
  return *shell;
}

Error ExecShell(const std::string& line) {
  auto [pid, err] = SpawnQuiet(Shell(), {"-c", line});
  if (err) return err;
  return WaitChild(pid);
}

Error ExecShellAndNoWait(const std::string& line) {
  auto [pid, err] = SpawnQuiet(Shell(), {"-c", line});
  if (err) return err;
  // The child has started, which is all the caller asked. A reaper that could not start its
  // thread keeps the child and collects it once a later hand-over starts the thread; the
  // delay is worth a diagnostic, not a failure of this call.
  if (Error reaper_err = ChildReaper::Default().Adopt(pid)) {
    const std::string line = Sprintf("[%s]ExecShellAndNoWait, reaper: %s\r\n", NowString(), reaper_err.Text());
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  return Error();
}

}  // namespace utils
