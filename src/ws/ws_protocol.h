// The WebSocket topic protocol: the frames that topic clients and topic servers exchange, each
// one JSON object in one text frame.
//
// A message object carries its topic in "__topic"; a payload that is not itself an object of
// members travels in "__msg". "/cmd" carries subscription control ({"cmd":"subscribe" |
// "unsubscribe","channels":list}), "__ECHO" asks the server to send the object back, and
// "unkown" (spelled so) is the topic under which a server relays an object without a topic.
// A topic list is one text of topics joined by ",".
//
// The builders here produce the exact bytes a side sends; the readers classify what arrived.
// Frames built from a value tree are its compact JSON text (WsTreeFrame).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/variant/variant.h"
#include "wrapper/super_value.h"

namespace zuknet {

inline constexpr std::string_view kWsTopicKey = "__topic";
inline constexpr std::string_view kWsMsgKey = "__msg";
inline constexpr std::string_view kWsCmdTopic = "/cmd";
inline constexpr std::string_view kWsEchoTopic = "__ECHO";
inline constexpr std::string_view kWsUnknownTopic = "unkown";

// The topics of a list: split at every ",", space, CR, LF and tab trimmed from both ends of each
// piece, empty pieces skipped ("a, ,b," names a and b).
std::vector<std::string> SplitWsTopicList(std::string_view list);

// The frame a client sends to publish payload on topic; none when nothing is to be sent (an
// empty text). A text that holds "__topic" goes as it is; a text of at least 4 bytes from "{"
// to "}" gets "__topic" merged in front; any other text is wrapped in "__msg". A value tree
// gets "__topic" set on a copy of the caller's tree and goes as its WsTreeFrame with its secrets
// masked (utils::MaskSecretText): value trees are what the host's plug-ins compose (replies on
// a resp-topic, status records, notices), which quote items and errors as the host keeps them,
// so every such frame is masked here, where it leaves. Texts and bytes (data relayed as a
// peer sent it, such as corrections) go as they are: masking could alter them. Any other value
// is wrapped in a new object as "__msg".
std::optional<std::string> BuildWsPublishFrame(std::string_view topic, const utils::Variant& payload);

// The text of a frame built from a value tree: compact JSON. Indented text puts two blanks per
// level on every line, so one frame of a megabyte nested 500 deep would become gigabytes;
// compact text costs no more than the frame it came from, whatever its shape.
std::string WsTreeFrame(const wrapper::SuperValue& tree);

// The longest topic a subscription may name, in bytes: each subscribed topic is a channel of
// the server's hub, and its name is held for as long as the channel lives.
inline constexpr size_t kMaxWsTopicBytes = 1024;

// {"__topic":topic,"__msg":text} with both texts escaped by EscapeJsonStr (no spaces).
std::string BuildWsWrappedText(std::string_view topic, std::string_view text);

// The subscribe request; attach -1 leaves "request-attach" out.
std::string BuildWsSubscribeFrame(std::string_view list, int attach);
std::string BuildWsUnsubscribeFrame(std::string_view list);

// What a client makes of one text frame.
struct WsClientMessage {
  enum class Kind { kDeliver, kSubscribeReply, kNotJson, kNoTopic };
  Kind kind = Kind::kNoTopic;
  std::string topic;        // kDeliver
  utils::Variant payload;   // kDeliver: the converted "__msg", or the tree without "__topic"
  std::string channels;     // kSubscribeReply: the reply's list
  std::string parse_error;  // kNotJson
};
WsClientMessage ReadWsClientMessage(std::string_view frame);

// The frame as the client's warnings show it: its first 127 bytes as "%02X " byte pairs, and
// "..." when longer (a peer's frames of up to 1 MiB would otherwise make warnings of 3 MiB each).
// Both excerpts are of the frame with its secrets masked (utils::MaskedHeadOf), masked before
// the cut.
std::string WsFrameHex(std::string_view frame);
// The frame as the server's warnings show it: its first 127 bytes and "..." when longer.
std::string WsFrameExcerpt(std::string_view frame);

// The topic of a parsed message on the server side: "__topic", or "unkown" when missing or empty.
std::string WsServerTopicOf(const wrapper::SuperValue& msg);

}  // namespace zuknet
