// The file logger ("core.sflogger.filelogger", older twin "core.sflogger.filelogger.v0"): adds one
// rolling per-log-type file writer (LoggerTypeFileWriter) to the application logger and takes it
// away again when the plug-in is released or pointed at another file.
//
// Configuration (absent or empty keys change nothing):
//   "filename"    file-name pattern; placeholders and date patterns expanded, its folder made.
//                 A name that differs from the current one replaces the writer: the old one
//                 leaves the logger's list and is closed (its queued lines are written), a new
//                 one (all levels, "[%D %T] [%L] %M (%S)\r\n", no size limit) joins the list.
//   "loglvl"      level name (logger_plugin_conf.h), with "loglvlOp" (">=" when missing);
//                 logged as "修改日志配置(%s %s) file:%s" (info, "STATE")
//   "format"      line format
//   "maxfilesize" size limit of one file: a number with an optional K, M or G (times 1024,
//                 1024², 1024³); a text that is no number means no limit
// Without a writer (no usable "filename" yet) a configuration changes nothing. It fails only
// when the application logger is not a SafeLogger: "utils.Log对象非SafeLogger不能进行该日志的创建"
// (older twin: "log 非SafeLogger不能进行该日志的创建").
//
// Threads: configuration and release may come from any thread; they are serialised.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/variant.h"
#include "runtime/log/logger_type_file_writer.h"
#include "wrapper/super_value.h"

namespace plugins {

template <bool kOlder>
class LocalFileLogger : public utils::Object, public wrapper::IReloadConf, public utils::IObjectNotify {
 public:
  ~LocalFileLogger() override;  // a plug-in dropped without a release still takes its writer away

  // The keys ReloadConf reads (declared in core_modules.cpp).
  static std::vector<utils::KeySetting> Keys();
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  void Release();

  std::string FileName() const;
  std::shared_ptr<utils::LoggerTypeFileWriter> Writer() const;

 private:
  mutable std::mutex mu_;  // guards the two fields and serialises configuration and release
  std::string fileName_;
  std::shared_ptr<utils::LoggerTypeFileWriter> loggerW_;
};

extern template class LocalFileLogger<false>;
extern template class LocalFileLogger<true>;

}  // namespace plugins

namespace plgcore {
using PlugLocalFileLogger = plugins::LocalFileLogger<false>;
utils::Result<utils::ObjectRef> CreateLoggerFilePlugFunc(const utils::VariantList& args);
}  // namespace plgcore

namespace core {
using PlugLocalFileLogger = plugins::LocalFileLogger<true>;
utils::Result<utils::ObjectRef> CreateLoggerFilePlugFunc(const utils::VariantList& args);
}  // namespace core
