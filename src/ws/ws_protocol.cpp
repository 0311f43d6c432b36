#include "ws/ws_protocol.h"

#include "foundation/text/escape.h"
#include "foundation/text/hex.h"
#include "foundation/text/json_builder.h"
#include "foundation/text/secret_text.h"
#include "foundation/text/strings.h"

namespace zuknet {

using utils::Variant;
using wrapper::SuperValue;

namespace {

constexpr size_t kShown = 127;  // bytes of a frame that a warning shows

// Blanks around the names of a topic list.
constexpr std::string_view kTrimmed = " \r\n\t";

std::string TextFrame(std::string_view topic, const std::string& text) {
  if (text.find(kWsTopicKey) != std::string::npos) return text;
  if (text.size() >= 4 && text.front() == '{' && text.back() == '}') {
    std::string frame = "{\"__topic\":\"";
    frame += utils::EscapeJsonStrSimple(topic);
    frame += "\", ";
    frame.append(text, 1);
    return frame;
  }
  return BuildWsWrappedText(topic, text);
}

}  // namespace

std::vector<std::string> SplitWsTopicList(std::string_view list) {
  std::vector<std::string> topics;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    const std::string_view piece =
        utils::Trim(list.substr(start, comma == std::string_view::npos ? list.npos : comma - start), kTrimmed);
    if (!piece.empty()) topics.emplace_back(piece);
    if (comma == std::string_view::npos) return topics;
    start = comma + 1;
  }
}

std::string BuildWsWrappedText(std::string_view topic, std::string_view text) {
  std::string frame = "{\"__topic\":\"";
  frame += utils::EscapeJsonStr(topic);
  frame += "\",\"__msg\":\"";
  frame += utils::EscapeJsonStr(text);
  frame += "\"}";
  return frame;
}

std::optional<std::string> BuildWsPublishFrame(std::string_view topic, const Variant& payload) {
  if (const auto* text = payload.Get<std::string>()) {
    if (text->empty()) return std::nullopt;
    return TextFrame(topic, *text);
  }
  if (const SuperValue tree = SuperValue::FromVariant(payload)) {
    // Other subscribers may be reading the published tree at the same time: mark a copy.
    SuperValue framed = tree.Clone();
    framed.SetKeyValue(kWsTopicKey, Variant(topic));
    return utils::MaskSecretText(WsTreeFrame(framed));
  }
  SuperValue msg = SuperValue::NewObject();
  msg.SetKeyValue(kWsTopicKey, Variant(topic));
  msg.SetKeyValue(kWsMsgKey, payload);
  return WsTreeFrame(msg);
}

std::string WsTreeFrame(const SuperValue& tree) { return tree.AsJSONBytes(true); }

std::string BuildWsSubscribeFrame(std::string_view list, int attach) {
  if (attach == -1) return utils::BuildJSONString("__topic", kWsCmdTopic, "cmd", "subscribe", "channels", list);
  return utils::BuildJSONString("__topic", kWsCmdTopic, "cmd", "subscribe", "channels", list, "request-attach", attach);
}

std::string BuildWsUnsubscribeFrame(std::string_view list) {
  return utils::BuildJSONString("__topic", kWsCmdTopic, "cmd", "unsubscribe", "channels", list);
}

WsClientMessage ReadWsClientMessage(std::string_view frame) {
  WsClientMessage out;
  auto [msg, err] = wrapper::NewSVFromBuf(frame);
  if (err) {
    out.kind = WsClientMessage::Kind::kNotJson;
    out.parse_error = err.Text();
    return out;
  }
  std::string topic = msg.AsString(kWsTopicKey);
  if (!topic.empty()) {
    out.kind = WsClientMessage::Kind::kDeliver;
    out.topic = std::move(topic);
    const SuperValue inner = msg.ValueByName(kWsMsgKey);
    if (inner && inner.Type() != qjsvalue::KindNull) {
      out.payload = inner.Variant();
    } else {
      if (msg.IsObject()) msg.RemoveKey(kWsTopicKey);
      out.payload = msg;
    }
    return out;
  }
  const SuperValue channels = msg.ValueByName("channels");
  if (msg.AsInt64("code", 0) == 0 && channels.IsString() && !channels.String().empty()) {
    out.kind = WsClientMessage::Kind::kSubscribeReply;
    out.channels = channels.String();
  }
  return out;
}

std::string WsFrameHex(std::string_view frame) {
  const utils::MaskedHead head = utils::MaskedHeadOf(frame, kShown);
  std::string text = utils::BufToHexStr(head.text, 0, " ");
  if (head.cut) text += "...";
  return text;
}

std::string WsFrameExcerpt(std::string_view frame) { return utils::MaskedExcerpt(frame, kShown); }

std::string WsServerTopicOf(const SuperValue& msg) {
  std::string topic = msg.AsString(kWsTopicKey);
  if (topic.empty()) return std::string(kWsUnknownTopic);
  return topic;
}

}  // namespace zuknet
