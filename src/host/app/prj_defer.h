// PrjConf: the clean-up of the project's process-wide outputs. DeferProj undoes the fatal-output
// redirection of standard error and then closes the application logger kept with
// KeepAppLogger, which writes every line still queued. It runs when the main routine fails and
// when a signal ends the host; it may run more than once and from any thread.
#pragma once

#include <memory>

#include "foundation/log/logger.h"

namespace PrjConf {

void KeepAppLogger(std::shared_ptr<utils::ILogger> logger);
void DeferProj();

}  // namespace PrjConf
