#include "plugins/core/logger_plugin_conf.h"

#include <array>
#include <utility>

#include "foundation/log/logger.h"
#include "plugins/common/plugin_support.h"

namespace plugins {

utils::LogLevel LogLevelByName(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, utils::LogLevel>, 8> kLevels = {{
      {"FINEST", 0}, {"FINE", 1}, {"DEBUG", 2}, {"TRACE", 3},
      {"INFO", 4}, {"WARNING", 5}, {"ERROR", 6}, {"CRITICAL", 6},
  }};
  for (const auto& [text, level] : kLevels) {
    if (text == name) return level;
  }
  return utils::kLogInfo;
}

utils::LogOp LogOpByText(std::string_view text) {
  if (text == "=") return 1;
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
