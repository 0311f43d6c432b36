#include "plugins/core/local_file_logger_plugin.h"

#include <utility>

#include "foundation/core/locked_field.h"
#include "foundation/files/files.h"
#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "host/placeholders.h"
#include "plugins/core/logger_plugin_conf.h"

namespace plugins {

using utils::Error;
using wrapper::SuperValue;

namespace {

// A plain decimal number is taken whole (also beyond 32 bits); else a number with a K, M or G
// suffix; anything else means no limit.
int64_t MaxFileSize(std::string_view text) {
  const auto plain = utils::StrconvParseInt(text, 10, 64);
  if (plain.err == utils::NumErr::None) return plain.value;
  const int64_t scaled = utils::StrToNumSuffix(text, 1024);
  return scaled > 0 ? scaled : 0;
}

}  // namespace

template <bool kOlder>
LocalFileLogger<kOlder>::~LocalFileLogger() {
  Release();
}

template <bool kOlder>
Error LocalFileLogger<kOlder>::ReloadConf(const SuperValue& conf) {
  const auto logger = AppSafeLogger();
  if (logger == nullptr) {
    return Error::New(kOlder ? "log 非SafeLogger不能进行该日志的创建" : "utils.Log对象非SafeLogger不能进行该日志的创建");
  }
  std::lock_guard lock(mu_);
  if (const std::string pattern = conf.AsString("filename"); !pattern.empty()) {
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
  if (const std::string level = conf.AsString("loglvl"); !level.empty()) {
    const std::string op = conf.AsString("loglvlOp", ">=");
    const utils::LogLevel lvl = LogLevelByName(level);
    loggerW_->SetLvlFilter(lvl, LogOpByText(op));
    utils::AppLog()->InfoTypef("STATE", "修改日志配置(%s %s) file:%s", op, utils::LogLevelName(lvl), fileName_);
  }
  if (const std::string format = conf.AsString("format"); !format.empty() && format != loggerW_->format()) {
    loggerW_->SetMsgFormat(format);
  }
  if (const std::string size = conf.AsString("maxfilesize"); !size.empty()) {
    loggerW_->ConfigMaxFileSize(MaxFileSize(size));
  }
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
