#include "plugins/core/local_file_logger_plugin.h"

#include <optional>
#include <utility>

#include "foundation/config/config_size.h"
#include "foundation/core/locked_field.h"
#include "foundation/files/files.h"
#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "foundation/variant/sprintf.h"
#include "host/placeholders/placeholders.h"
#include "plugins/core/logger_plugin_conf.h"

namespace plugins {

using utils::Error;
using wrapper::SuperValue;

namespace {

constexpr std::string_view kLoggerFormatKey = "format";
constexpr std::string_view kMaxFileSizeKey = "maxfilesize";

}  // namespace

template <bool kOlder>
LocalFileLogger<kOlder>::~LocalFileLogger() {
  Release();
}

template <bool kOlder>
std::vector<utils::KeySetting> LocalFileLogger<kOlder>::Keys() {
  return {{std::string(kFileNameKey), utils::SettingKind::kText},
          {std::string(kLogLevelKey), utils::SettingKind::kLogLevel},
          {std::string(kLogLevelOpKey), utils::SettingKind::kLevelOp},
          {std::string(kLoggerFormatKey), utils::SettingKind::kText},
          {std::string(kMaxFileSizeKey), utils::SettingKind::kSize}};
}

template <bool kOlder>
Error LocalFileLogger<kOlder>::ReloadConf(const SuperValue& conf) {
  // A size that does not read is refused before anything changes (the host's check refuses it
  // first): never taken as "no limit".
  std::optional<int64_t> max_size;
  if (const SuperValue size = conf.ValueByName(kMaxFileSizeKey); size && !size.String().empty()) {
    max_size = size.IsString() ? utils::ParseSizeText(size.String()) : std::optional<int64_t>(size.Int64());
    if (!max_size || *max_size < 0) {
      return Error::New(utils::Sprintf("\"%s\":\"%s\" is no size (%s)", kMaxFileSizeKey, size.String(), utils::kSizeForms));
    }
  }
  const auto logger = AppSafeLogger();
  if (logger == nullptr) {
    return Error::New(kOlder ? "log 非SafeLogger不能进行该日志的创建" : "utils.Log对象非SafeLogger不能进行该日志的创建");
  }
  std::lock_guard lock(mu_);
  if (const std::string pattern = conf.AsString(kFileNameKey); !pattern.empty()) {
    const std::string name = plgbase::ReplacePlaceholderForFileName(pattern);
    // A folder that cannot be made shows up as the writer's own open error on standard error.
    (void)utils::ForceCreateFilePath(name);
    if (!name.empty() && name != fileName_) {
      if (loggerW_ != nullptr) {
        // Out of the list first, so that no line goes to a writer that is closing.
        logger->RemoveWriter(loggerW_);
        loggerW_->Close();
      }
      loggerW_ = utils::NewLoggerTypeFileWriter(name);
      logger->AddWriter(loggerW_);
      fileName_ = name;
    }
  }
  if (loggerW_ == nullptr) return {};
  if (const std::string level = conf.AsString(kLogLevelKey); !level.empty()) {
    const std::string op = conf.AsString(kLogLevelOpKey, ">=");
    const utils::LogLevel lvl = LogLevelByName(level);
    loggerW_->SetLvlFilter(lvl, LogOpByText(op));
    utils::AppLog()->InfoTypef("STATE", "修改日志配置(%s %s) file:%s", op, utils::LogLevelName(lvl), fileName_);
  }
  if (const std::string format = conf.AsString(kLoggerFormatKey); !format.empty() && format != loggerW_->format()) {
    loggerW_->SetMsgFormat(format);
  }
  if (max_size) loggerW_->ConfigMaxFileSize(*max_size);
  return {};
}

template <bool kOlder>
utils::Result<utils::Variant> LocalFileLogger<kOlder>::OnObjectNotify(const utils::Variant&, int code,
                                                                     const utils::Variant& data) {
  return HandleLoggerNotify(
      code, data, [this](const SuperValue& conf) { return ReloadConf(conf); }, [this] { Release(); });
}

template <bool kOlder>
void LocalFileLogger<kOlder>::Release() {
  std::lock_guard lock(mu_);
  if (loggerW_ == nullptr) return;
  if (const auto logger = AppSafeLogger()) logger->RemoveWriter(loggerW_);
  loggerW_->Close();
  loggerW_.reset();
}

template <bool kOlder>
std::string LocalFileLogger<kOlder>::FileName() const {
  return utils::ReadLocked(mu_, fileName_);
}

template <bool kOlder>
std::shared_ptr<utils::LoggerTypeFileWriter> LocalFileLogger<kOlder>::Writer() const {
  return utils::ReadLocked(mu_, loggerW_);
}

template class LocalFileLogger<false>;
template class LocalFileLogger<true>;

}  // namespace plugins

namespace plgcore {
utils::Result<utils::ObjectRef> CreateLoggerFilePlugFunc(const utils::VariantList&) {
  return {std::make_shared<PlugLocalFileLogger>(), {}};
}
}  // namespace plgcore

namespace core {
utils::Result<utils::ObjectRef> CreateLoggerFilePlugFunc(const utils::VariantList&) {
  return {std::make_shared<PlugLocalFileLogger>(), {}};
}
}  // namespace core
