#include "plugins/common/plugin_support.h"

#include "foundation/core/locked_field.h"
#include "host/bases/plgbasev0_funcs.h"

namespace plugins {

wrapper::SuperValue StatusSection(const wrapper::SuperValue& conf) {
  wrapper::SuperValue status = conf.ValueByName(kStatusOKey);
  if (!status) status = conf.ValueByName(kStatusOOlderKey);
  return status;
}

std::vector<utils::KeySetting> StatusSectionKeys() {
  return {{std::string(kStatusOKey), utils::SettingKind::kChannel},
          {std::string(kStatusOOlderKey), utils::SettingKind::kChannel}};
}

utils::Result<utils::Variant> HandleNotify(
    int code, const utils::Variant& data,
    const std::function<utils::Error(const wrapper::SuperValue&)>& reload,
    const std::function<void()>& release) {
  if (code == kNotifyConfig) {
    if (data.kind() != utils::Variant::Kind::Tree) return {{}, utils::Error::New("非法的JSON配置")};
    return {{}, reload(wrapper::SuperValue::FromVariant(data))};
  }
  if (code == kNotifyRelease && release) release();
  return {};
}

std::shared_ptr<plgbase::InnerEx> NewInputChannel(bool older) {
  const auto& make = plgbasev0::Funcs().NewInnerExFunc;
  return older && make ? make() : plgbase::NewInnerEx();
}

void PlainPlug::SetPlugID(const std::string& id) { utils::WriteLocked(mu_, plugId, id); }

std::string PlainPlug::GetPlugID() const { return utils::ReadLocked(mu_, plugId); }

}  // namespace plugins
