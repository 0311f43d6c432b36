// The fatal-output file: while it is on, standard error (descriptor 2) leads into a file, so
// that what the process writes there when it dies is kept.
//
// SetFatalRec(name) turns it on: "已经开启！" when it is on already; a name configured with
// SetDumpFileName replaces the caller's ("未配置dumpfile" when that one is empty); an empty name
// means GetRecFatalFile(LogDir), whose folder is created. The file is opened for reading and
// appending (created with mode 0660 before the mask); an open or redirection failure is
// returned and nothing changes. Where standard error led before the first SetFatalRec is
// remembered for the life of the process.
//
// DeferFatalRec() turns it off again: standard error leads back there and the file is closed;
// nothing happens when it is off. Meant for one controlling thread; calls are serialised anyway.
#pragma once

#include <optional>
#include <string>

#include "foundation/core/error.h"

namespace utils {

Error SetFatalRec(std::string name);
Error DeferFatalRec();
// dir + "<program>-<pid>-<yyyymmdd>-fatal-dump.log"
std::string GetRecFatalFile(const std::string& dir);
// Makes descriptor 2 a duplicate of fd; "Failed to redirect stderr to file: <reason>" when that
// fails (standard error is then unchanged).
Error RedirectStderr(int fd);
// A fatal-output file name that takes the place of the callers'; nullopt (the default) for none.
void SetDumpFileName(std::optional<std::string> name);

}  // namespace utils
