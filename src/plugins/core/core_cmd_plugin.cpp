#include "plugins/core/core_cmd_plugin.h"

#include <string_view>
#include <utility>
#include <vector>

#include "foundation/core/locked_field.h"
#include "foundation/log/logger.h"
#include "foundation/text/secret_text.h"
#include "foundation/variant/sprintf.h"
#include "host/bases/plgbasev0_funcs.h"
#include "host/placeholders/placeholders.h"
#include "host/plugs/plug_items.h"
#include "host/plugs/secret_mask.h"

namespace plugins {

using utils::Variant;
using wrapper::SuperValue;

namespace {

constexpr char kRespTopic[] = "resp-topic";
constexpr std::string_view kCmdTopicKey = "topic";
constexpr std::string_view kCmdExKey = "ex";  // the older type's second name of its input

// The message as the receive log shows it: trees with their secrets masked.
std::string MaskedText(const Variant& data, const SuperValue& parsed) {
  if (parsed) return plgbase::MaskSecrets(parsed).AsJSONBytes(true);
  if (const auto* text = data.Get<std::string>()) return utils::MaskSecretText(*text);
  return data.String();
}

}  // namespace

std::vector<utils::KeySetting> CmdReceiver::Keys(bool older) {
  std::vector<utils::KeySetting> keys = {{std::string(kInputKey), utils::SettingKind::kChannel},
                                         {std::string(kCmdTopicKey), utils::SettingKind::kText}};
  if (older) keys.push_back({std::string(kCmdExKey), utils::SettingKind::kChannel});
  return keys;
}

CmdReceiver::CmdReceiver(bool older) : older_(older), ex(NewInputChannel(older)) {}

std::string CmdReceiver::Topic() const { return utils::ReadLocked(mu_, topic); }

std::string CmdReceiver::ExpandTopic(const std::string& text) const {
  const auto& replace = plgbasev0::Funcs().ReplacePlaceholderFunc;
  return older_ && replace ? replace(text) : plgbase::ReplacePlaceholder(text);
}

void CmdReceiver::ReloadConf(const utils::ObjectRef& owner, const std::string& id, const SuperValue& conf,
                             utils::SubscribeCallback cb) {
  ex->ConfigOwnerPlug(owner);
  SuperValue input = conf.ValueByName(kInputKey);
  if (!input && older_) input = conf.ValueByName(kCmdExKey);
  ex->ReloadConf(input);
  std::string wanted;
  bool cleared = false;
  {
    std::lock_guard lock(mu_);
    if (const SuperValue t = conf.ValueByName(kCmdTopicKey)) {
      cleared = !topic.empty() && t.String().empty();
      topic = t.String();
    }
    wanted = topic;
  }
  if (cleared) ex->UnSubscribePre();
  if (wanted.empty()) return;
  // The channel keeps one subscription: the same topic at the same target stays as it is, so
  // subscribing at every configuration only acts when the topic or the target has moved.
  if (utils::Error err = ex->Subscribe(ExpandTopic(wanted), std::move(cb))) {
    utils::AppLog()->WarnTypef(id, "input subscribe failed: %s", err.Text());
  }
}

void CmdReceiver::OnRecv(const std::string& id, const std::string& topic_in, const Variant& data) {
  SuperValue msg;
  utils::Error parse_err;
  if (data.kind() == Variant::Kind::Tree) {
    msg = SuperValue::FromVariant(data);
  } else if (const auto* text = data.Get<std::string>()) {
    auto [parsed, err] = wrapper::NewSVFromBuf(*text);
    msg = err ? SuperValue() : parsed;
    parse_err = err ? err : utils::Error();
  }
  utils::AppLog()->DebugTypef(id, "接收到[%s]命令:%v", topic_in, MaskedText(data, msg));
  if (msg) {
    procJson(id, msg);
  } else if (parse_err) {
    utils::AppLog()->WarnTypef(id, "收到非法的命令数据, 非法的JSON格式");
  } else {
    utils::AppLog()->WarnTypef(id, "收到非法的命令数据");
  }
}

void CmdReceiver::procJson(const std::string& id, const SuperValue& msg) {
  const std::string resp = msg.AsString(kRespTopic);
  SuperValue list = msg.ValueByName("list");
  // Without "list" the message itself holds the items; its "resp-topic" is skipped rather than
  // removed, since the message may be shared with other subscribers of the topic.
  const bool skip_resp = !list && msg.IsObject();
  if (!list) list = msg;
  std::vector<SuperValue> items;
  list.Range([&](std::string_view name, const SuperValue& item) {
    if (!(skip_resp && name == kRespTopic)) items.push_back(item);
    return true;
  });
  const auto answer = [&](const utils::ObjectRef&, const SuperValue& item, int code,
                          const utils::Error& err) {
    if (!err) {
      utils::AppLog()->DebugTypef(id, "插件[%s], 数据:%s", item.AsString("id"),
                                  plgbase::ItemText(plgbase::MaskSecrets(item)));
    } else if (resp.empty()) {
      utils::AppLog()->WarnTypef(id, "处理命令异常:%s", err.Text());
    } else {
      ex->SendTopic(resp, [&](SuperValue& report) {
        report.SetKeyInt("errcode", code);
        report.SetKeyString("msg", err.Text());
      });
    }
    return true;
  };
  plgbase::LoadItems(items, plgbase::ItemSource{plgbase::ItemOrigin::kCmdMessage, nullptr}, answer);
}

void CmdReceiver::Release() { ex->Release(); }

}  // namespace plugins
