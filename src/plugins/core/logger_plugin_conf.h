// What the logger plug-ins share: the level names and comparison texts of their configuration,
// and their notify operation.
//
// Level names: "FINEST" 0, "FINE" 1, "DEBUG" 2, "TRACE" 3, "INFO" 4, "WARNING" 5, "ERROR" 6 and
// "CRITICAL" 6 (the same level as "ERROR"), and the names a line prints ("WARN", "EROR" ...), in
// any case (utils::LogLevelOfName); any other text is 4, and the configuration check warns of it
// (host/plugs/conf_check.h).
// Comparison ("loglvlOp"): "=" admits exactly the level (1), "<" and "<=" the level and below
// (3), any other text the level and above (2).
#pragma once

#include <functional>
#include <string_view>

#include "foundation/core/error.h"
#include "foundation/variant/variant.h"
#include "runtime/log/log_record.h"
#include "runtime/log/safe_logger.h"
#include "wrapper/super_value.h"

namespace plugins {

// The keys the loggers share.
inline constexpr std::string_view kFileNameKey = "filename";
inline constexpr std::string_view kLogLevelKey = "loglvl";
inline constexpr std::string_view kLogLevelOpKey = "loglvlOp";

utils::LogLevel LogLevelByName(std::string_view name);
utils::LogOp LogOpByText(std::string_view text);

// The application logger when it is a SafeLogger (the only kind writers can be added to); null
// otherwise.
std::shared_ptr<utils::SafeLogger> AppSafeLogger();

// As HandleNotify (plugin_support.h), except that a code 2 whose data is no value tree is
// success: the loggers take no other configuration and have nothing to complain about.
utils::Result<utils::Variant> HandleLoggerNotify(int code, const utils::Variant& data,
                                                 const std::function<utils::Error(const wrapper::SuperValue&)>& reload,
                                                 const std::function<void()>& release);

}  // namespace plugins
