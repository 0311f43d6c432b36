// The network logger ("core.sflogger.netlogger", older generation only): adds a cache writer to
// the application logger; the writer queues the records that pass its level filter (at most
// 1024; a full queue drops records, counted as refused pushes of the queue) and its one worker
// ships them in batches (NetLogShipper), at once again while records remain, else after 10 s.
//
// Configuration:
//   "post_type"  read when present: "json" for JSON batches, anything else text lines
//   "url"        read every time (missing: no URL); "$appuuid$" makes the identity if needed
//   "loglvl"     level name (logger_plugin_conf.h), read every time (missing: INFO)
//   "loglvlOp"   comparison, ">=" when missing
// The first configuration makes the writer; later ones change its filter and log
// "修改日志配置(%s %s) url:%s" (info, "STATE"; the URL with secrets masked). It fails only when
// the application logger is not a SafeLogger: "log 非SafeLogger不能进行该日志的创建".
//
// Release (notify code 1): the writer leaves the logger's list, a batch being sent ends its
// retries without waiting, and the records still queued are sent with one attempt per batch;
// when one fails, the rest are dropped and counted on standard error as
// "提交网络(%s)日志丢弃%d条\n", so that nothing is lost without a trace.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/date_time.h"
#include "foundation/variant/variant.h"
#include "plugins/core/net_log_shipper.h"
#include "runtime/log/logger_cache_writer.h"
#include "wrapper/super_value.h"

namespace core {

class loggerNet : public utils::Object, public wrapper::IReloadConf, public utils::IObjectNotify {
 public:
  static constexpr int kQueueLimit = 1024;
  static constexpr utils::Duration kIdleSleep = 10 * utils::Second;

  ~loggerNet() override;
  static std::vector<utils::KeySetting> Keys();  // declared in core_modules.cpp

  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  void Release();

  // For tests, before the first configuration: the worker's idle sleep and the retry pause.
  void ConfigIdleSleep(utils::Duration d) { idleSleep_ = d; }
  void ConfigPause(std::function<void(utils::Duration)> pause) { shipper_->ConfigPause(std::move(pause)); }

  std::shared_ptr<utils::LoggerCacheWriter> Writer() const;
  const plugins::NetLogShipper& Shipper() const { return *shipper_; }

 private:
  const std::shared_ptr<plugins::NetLogShipper> shipper_ = std::make_shared<plugins::NetLogShipper>();
  utils::Duration idleSleep_ = kIdleSleep;

  mutable std::mutex mu_;  // guards the fields below and serialises configuration and release
  std::string postType_;
  std::shared_ptr<utils::LoggerCacheWriter> loggerW_;
};

utils::Result<utils::ObjectRef> CreateLoggerNetPlugFunc(const utils::VariantList& args);

}  // namespace core
