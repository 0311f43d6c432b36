// The process's application logger, made once at start-up: a SafeLogger with a queue limit of
// 1024 whose writers come from "log.xml" beside the executable, else from "log.xml" in the
// working directory, else one console writer with the pattern "[%D %T] [%L] %M (%s)\r\n"
// admitting every level (said once on standard error: "no log.xml in <dir> or the working
// directory: logging to the console"). A log.xml that cannot be read or parsed has its error
// written on standard error and gets that console writer too, so a broken file never silences
// the host.
// CreateAppLogger installs the logger as AppLog() and returns it, so that the exit path can
// Close it (which writes every queued line).
#pragma once

#include <memory>
#include <string>

#include "foundation/log/logger.h"
#include "runtime/log/safe_logger.h"

namespace proj {

inline constexpr int kAppLoggerQueueLimit = 1024;
inline constexpr char kAppConsoleFormat[] = "[%D %T] [%L] %M (%s)\r\n";

// The logger from exe_dir + "/log.xml", else work_dir + "/log.xml" (an empty work_dir: the
// relative path "log.xml"), else the console writer; not installed.
std::shared_ptr<utils::SafeLogger> NewAppLogger(const std::string& exe_dir, const std::string& work_dir);

// NewAppLogger(ExecuteFileDir(), ""), installed as AppLog().
std::shared_ptr<utils::ILogger> CreateAppLogger();

}  // namespace proj
