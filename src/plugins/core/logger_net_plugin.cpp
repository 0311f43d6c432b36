#include "plugins/core/logger_net_plugin.h"

#include <cstdio>

#include "foundation/core/locked_field.h"
#include "foundation/log/logger.h"
#include "foundation/text/secret_text.h"
#include "foundation/variant/sprintf.h"
#include "host/facts/app_identity.h"
#include "plugins/core/logger_plugin_conf.h"

namespace core {

using utils::Error;
using wrapper::SuperValue;

namespace {
constexpr std::string_view kNetLogPostTypeKey = "post_type";
constexpr std::string_view kNetLogUrlKey = "url";
}  // namespace

loggerNet::~loggerNet() { Release(); }

std::vector<utils::KeySetting> loggerNet::Keys() {
  return {{std::string(kNetLogPostTypeKey), utils::SettingKind::kText},
          {std::string(kNetLogUrlKey), utils::SettingKind::kText},
          {std::string(plugins::kLogLevelKey), utils::SettingKind::kLogLevel},
          {std::string(plugins::kLogLevelOpKey), utils::SettingKind::kLevelOp}};
}

Error loggerNet::ReloadConf(const SuperValue& conf) {
  std::lock_guard lock(mu_);
  if (conf.Exists(kNetLogPostTypeKey)) postType_ = conf.AsString(kNetLogPostTypeKey);
  const auto logger = plugins::AppSafeLogger();
  if (logger == nullptr) return Error::New("log 非SafeLogger不能进行该日志的创建");
  const std::string url = conf.AsString(kNetLogUrlKey);
  if (url.find("$appuuid$") != std::string::npos && PrjConf::AppUUID().empty()) PrjConf::MakeAppUUIDByStartupArgs("");
  shipper_->Configure(url, postType_);
  const std::string op = conf.AsString(plugins::kLogLevelOpKey, ">=");
  const utils::LogLevel level = plugins::LogLevelByName(conf.AsString(plugins::kLogLevelKey));
  if (loggerW_ != nullptr) {
    loggerW_->SetLvlFilter(level, plugins::LogOpByText(op));
    utils::AppLog()->InfoTypef("STATE", "修改日志配置(%s %s) url:%s", op, utils::LogLevelName(level),
                               utils::MaskSecretText(url));
    return {};
  }
  std::weak_ptr<plugins::NetLogShipper> weak = shipper_;
  loggerW_ = utils::NewLoggerCacheWriter(
      kQueueLimit, idleSleep_,
      [weak](utils::QueueTask& queue) {
        if (const auto shipper = weak.lock()) shipper->PostBatch(queue);
      },
      // The application logger's close (the end of the process) ends the retries of a batch in
      // flight: a dead endpoint must not hold up the exit by minutes.
      [weak] {
        if (const auto shipper = weak.lock()) shipper->Close();
      });
  loggerW_->SetLvlFilter(level, plugins::LogOpByText(op));
  logger->AddWriter(loggerW_);
  return {};
}

utils::Result<utils::Variant> loggerNet::OnObjectNotify(const utils::Variant&, int code, const utils::Variant& data) {
  return plugins::HandleLoggerNotify(
      code, data, [this](const SuperValue& conf) { return ReloadConf(conf); }, [this] { Release(); });
}

void loggerNet::Release() {
  std::lock_guard lock(mu_);
  if (loggerW_ == nullptr) return;
  if (const auto logger = plugins::AppSafeLogger()) logger->RemoveWriter(loggerW_);
  shipper_->Close();
  loggerW_->Close();  // joins the worker
  utils::QueueTask& queue = *loggerW_->cacheQueue;
  while (queue.Count() > 0 && shipper_->PostBatch(queue)) {
  }
  int dropped = 0;
  queue.PopTaskArgMaxFunc(kQueueLimit, [&](const utils::VariantList&) {
    ++dropped;
    return true;
  });
  if (dropped > 0) {
    const std::string line =
        utils::Sprintf("提交网络(%s)日志丢弃%d条\n", utils::MaskSecretText(shipper_->Url()), dropped);
    std::fputs(line.c_str(), stderr);
  }
  loggerW_.reset();
}

std::shared_ptr<utils::LoggerCacheWriter> loggerNet::Writer() const {
  return utils::ReadLocked(mu_, loggerW_);
}

utils::Result<utils::ObjectRef> CreateLoggerNetPlugFunc(const utils::VariantList&) {
  return {std::make_shared<loggerNet>(), {}};
}

}  // namespace core
