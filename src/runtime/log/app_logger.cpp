#include "runtime/log/app_logger.h"

#include <cstdio>

#include "foundation/files/files.h"
#include "foundation/files/paths.h"
#include "runtime/log/app_logger_xml.h"
#include "runtime/log/logger_console_writer.h"

namespace proj {
namespace {

void AddConsoleWriter(utils::SafeLogger& logger) { logger.AddWriter(utils::NewLoggerConsoleWriter(kAppConsoleFormat)); }

}  // namespace

std::shared_ptr<utils::SafeLogger> NewAppLogger(const std::string& exe_dir, const std::string& work_dir) {
  auto logger = utils::NewSafeLogger(kAppLoggerQueueLimit);
  for (const std::string& dir : {exe_dir, work_dir}) {
    const std::string path = dir.empty() ? std::string("log.xml") : dir + "/log.xml";
    if (!utils::FileIsExists(path)) continue;
    // A file that cannot be read or parsed must not leave the host without any log output.
    if (utils::Error err = SafeLoggerLoadXmlConfiguration(*logger, path)) {
      std::fputs(err.Text().c_str(), stderr);
      AddConsoleWriter(*logger);
    }
    return logger;
  }
  // Said once, so that an operator who expected log files learns where the lines went.
  std::fprintf(stderr, "no log.xml in %s or the working directory: logging to the console\n",
               exe_dir.empty() ? "." : exe_dir.c_str());
  AddConsoleWriter(*logger);
  return logger;
}

std::shared_ptr<utils::ILogger> CreateAppLogger() {
  auto logger = NewAppLogger(utils::ExecuteFileDir(), "");
  utils::SetAppLog(logger);
  return logger;
}

}  // namespace proj
