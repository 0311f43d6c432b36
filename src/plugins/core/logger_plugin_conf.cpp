#include "plugins/core/logger_plugin_conf.h"

#include "foundation/log/logger.h"
#include "plugins/common/plugin_support.h"

namespace plugins {

utils::LogLevel LogLevelByName(std::string_view name) { return utils::LogLevelOfName(name).value_or(utils::kLogInfo); }

utils::LogOp LogOpByText(std::string_view text) {
  if (text == "=" || text == "==") return 1;
  if (text == "<" || text == "<=") return 3;
  return 2;
}

std::shared_ptr<utils::SafeLogger> AppSafeLogger() {
  return std::dynamic_pointer_cast<utils::SafeLogger>(utils::AppLog());
}

utils::Result<utils::Variant> HandleLoggerNotify(int code, const utils::Variant& data,
                                                 const std::function<utils::Error(const wrapper::SuperValue&)>& reload,
                                                 const std::function<void()>& release) {
  if (code == kNotifyConfig && data.kind() != utils::Variant::Kind::Tree) return {};
  return HandleNotify(code, data, reload, release);
}

}  // namespace plugins
