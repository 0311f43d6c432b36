// The fatal-output plug-in ("core.fatal.log", older twin "core.fatal.log.v0"): leads the
// process's standard error into a file (utils::SetFatalRec), so that fatal run-time reports and
// the diagnostics written there survive a crash.
//
// One per generation: the first plug-in of a generation that is configured becomes its single
// instance for the life of the process; any other one of that generation fails to configure with
// "PlugFatalFile插件只能创建一个", also after the first one was released. Each generation keeps
// the current file name of its own.
//
// Configuration "filename" (default "NONE"): "NONE" changes nothing; any other text, after
// placeholder and date expansion, names the file. A name equal to the current one changes
// nothing; another one first undoes this generation's redirection, then an empty name logs
// "关闭FatalLog", a file name has its folder made, standard error is led into it and
// "开启FatalLog:%s" is logged (info; log type the plug-in id, the older twin "STATE"). When the
// file cannot be opened (or the other generation's redirection is already on) standard error
// stays where it is, the warning "开启FatalLog失败:%s, %s" (name, error) is logged and the
// current name is forgotten, so that a later configuration tries again.
//
// Release (notify code 1) of the single instance undoes the redirection it made; the name and
// the instance stay taken. Threads: configuration and release are serialised per generation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/variant.h"
#include "wrapper/super_value.h"

namespace plugins {

template <bool kOlder>
class FatalFile : public utils::Object, public wrapper::IReloadConf, public utils::IObjectNotify {
 public:
  void SetPlugID(const std::string& id) { plugId_ = id; }

  static std::vector<utils::KeySetting> Keys();  // declared in core_modules.cpp
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  void Release();

  // The generation's current fatal-output file name ("" while off).
  static std::string CurrentFileName();

 private:
  const uint32_t serial_ = utils::NextObjectDNA();  // tells instances apart without a reference
  std::string plugId_;
};

extern template class FatalFile<false>;
extern template class FatalFile<true>;

}  // namespace plugins

namespace plgcore {
using PlugFatalFile = plugins::FatalFile<false>;
utils::Result<utils::ObjectRef> CreatePlugFatalFileFunc(const utils::VariantList& args);
}  // namespace plgcore

namespace core {
using PlugFatalFile = plugins::FatalFile<true>;
utils::Result<utils::ObjectRef> CreatePlugFatalFileFunc(const utils::VariantList& args);
}  // namespace core
