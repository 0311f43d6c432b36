// What the plug-in types of this folder share with the host's conventions:
//  - MakePlugin: a creator that makes the type shared and takes the first creator argument,
//    when it is a text, as the plug-in id;
//  - StatusSection: a configuration's status channel section, "status-o", else "status_o";
//  - HandleNotify: the notify operation. The host sends code 1 to release a plug-in and code 2
//    with its configuration (a SuperValue); other codes do nothing;
//  - PlugIdOf / ReleaseBase: the id and the release of either plug-in base (PlgBase, or the
//    older ProjBasePlugin), for types written once for both generations;
//  - NewInputChannel: a channel made as the plug-in's generation makes them (the older one
//    through the older base's host functions).
//
//   Result<Variant> OnObjectNotify(const Variant&, int code, const Variant& data) override {
//     return plugins::HandleNotify(code, data, [&](const SuperValue& c) { return ReloadConf(c); },
//                                  [&] { Release(); });
//   }
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/variant/variant.h"
#include "host/bases/plg_base.h"
#include "host/bases/proj_base_plugin.h"
#include "host/channels/inner_ex.h"
#include "host/plugs/plug_caps.h"
#include "wrapper/super_value.h"

namespace plugins {

template <class T>
utils::Result<utils::ObjectRef> MakePlugin(const utils::VariantList& args) {
  auto plug = std::make_shared<T>();
  if (!args.empty()) {
    if (const auto* id = args.front().Get<std::string>()) plug->SetPlugID(*id);
  }
  return {plug, {}};
}

inline constexpr int kNotifyRelease = 1;
inline constexpr int kNotifyConfig = 2;

// The keys of the settings most types share, as their declarations (creator_declaration.h) and
// their readers name them.
inline constexpr std::string_view kInputKey = "input";
inline constexpr std::string_view kOutputKey = "output";
inline constexpr std::string_view kStatusOKey = "status-o";
inline constexpr std::string_view kStatusOOlderKey = "status_o";

wrapper::SuperValue StatusSection(const wrapper::SuperValue& conf);
// The keys StatusSection reads: both spellings, each a channel.
std::vector<utils::KeySetting> StatusSectionKeys();

// Code 2: reload's error, or "非法的JSON配置" when data is no value tree. Code 1: release (when
// given). The value of the result is always none.
utils::Result<utils::Variant> HandleNotify(
    int code, const utils::Variant& data,
    const std::function<utils::Error(const wrapper::SuperValue&)>& reload,
    const std::function<void()>& release);

template <class Base>
std::string PlugIdOf(const Base& base) {
  if constexpr (std::is_base_of_v<plgbasev0::ProjBasePlugin, Base>) {
    return base.PlugID();
  } else {
    return base.GetPlugID();
  }
}

template <class Base>
void ReleaseBase(Base& base) {
  if constexpr (std::is_base_of_v<plgbasev0::ProjBasePlugin, Base>) {
    base.SetReleaseFlag(Base::kReleased);
  } else {
    base.Release();
  }
}

template <class Base>
inline constexpr bool kOlderBase = std::is_base_of_v<plgbasev0::ProjBasePlugin, Base>;

// A new, empty InnerEx; older: through plgbasev0's NewInnerExFunc when it is bound.
std::shared_ptr<plgbase::InnerEx> NewInputChannel(bool older);

// An older-generation plug-in that has an id and nothing else of a base.
class PlainPlug : public utils::Object, public plgbase::IPlugin_SetID, public plgbase::IPlugin_GetPlugID {
 public:
  void SetPlugID(const std::string& id) override;
  std::string GetPlugID() const override;

 private:
  mutable std::mutex mu_;  // guards plugId
  std::string plugId;
};

}  // namespace plugins
