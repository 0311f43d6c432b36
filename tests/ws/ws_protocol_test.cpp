#include "ws/ws_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/variant/variant.h"
#include "support/json_check.h"
#include "wrapper/super_value.h"

namespace zuknet {
namespace {

using utils::Variant;
using wrapper::SuperValue;

SuperValue Parse(const std::string& json) {
  auto [v, err] = wrapper::NewSVFromBuf(json);
  EXPECT_FALSE(err) << json;
  return v;
}

TEST(WsProtocol, TopicListsAreSplitTrimmedAndSkipEmptyPieces) {
  struct Case {
    std::string list;
    std::vector<std::string> topics;
  } cases[] = {
      {"a, b,", {"a", "b"}},
      {"a, ,b", {"a", "b"}},
      {" \t/x/y\r\n", {"/x/y"}},
      {"", {}},
      {",,", {}},
      {"A,a", {"A", "a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitWsTopicList(c.list), c.topics) << c.list;
}

TEST(WsProtocol, TextPayloadsBuildTheirFramesByte_for_byte) {
  struct Case {
    std::string payload;
    std::string frame;
  } cases[] = {
      {R"({"x":1})", R"({"__topic":"t", "x":1})"},
      {"hello", R"({"__topic":"t","__msg":"hello"})"},
      {"{}", R"({"__topic":"t","__msg":"{}"})"},
      {"{ }", R"({"__topic":"t","__msg":"{ }"})"},
      {R"({"__topic":"other","a":1})", R"({"__topic":"other","a":1})"},
      {"say \"hi\"\n", R"({"__topic":"t","__msg":"say \"hi\"\n"})"},
      {"温度", R"({"__topic":"t","__msg":"\u6E29\u5EA6"})"},
      {"{not json}", R"({"__topic":"t", not json})"},
  };
  for (const auto& c : cases) {
    const auto frame = BuildWsPublishFrame("t", Variant(c.payload));
    ASSERT_TRUE(frame.has_value()) << c.payload;
    EXPECT_EQ(*frame, c.frame) << c.payload;
  }
  EXPECT_FALSE(BuildWsPublishFrame("t", Variant(std::string())).has_value());
}

TEST(WsProtocol, TopicsAreEscapedInEveryTextForm) {
  EXPECT_EQ(*BuildWsPublishFrame("a\"b", Variant(R"({"x":1})")), R"({"__topic":"a\"b", "x":1})");
  EXPECT_EQ(*BuildWsPublishFrame("温", Variant("m")), R"({"__topic":"\u6E29","__msg":"m"})");
  EXPECT_EQ(*BuildWsPublishFrame("温", Variant(R"({"x":1})")), R"({"__topic":"温", "x":1})");
}

TEST(WsProtocol, TreePayloadIsFramedWithItsTopicAndLeftAsItWas) {
  // Other subscribers may read the published tree at the same time: the frame is built on a copy.
  SuperValue tree = Parse(R"({"a":1,"__topic":"old","b":2})");
  const auto frame = BuildWsPublishFrame("t", Variant(tree));
  ASSERT_TRUE(frame.has_value());
  const SuperValue sent = Parse(*frame);
  EXPECT_EQ(sent.AsString("__topic"), "t");
  EXPECT_EQ(sent.KeyNameByIndex(1), "__topic");  // an existing member keeps its place
  EXPECT_EQ(tree.AsString("__topic"), "old");

  SuperValue fresh = Parse(R"({"a":1})");
  const SuperValue added = Parse(*BuildWsPublishFrame("t", Variant(fresh)));
  EXPECT_EQ(added.KeyNameByIndex(1), "__topic");  // a new one goes last
  EXPECT_FALSE(fresh.Exists("__topic"));
}

TEST(WsProtocol, OtherValuesAreWrappedInANewObject) {
  const std::string frame = *BuildWsPublishFrame("t", Variant(int64_t{42}));
  SuperValue back = Parse(frame);
  EXPECT_EQ(back.KeyNameByIndex(0), "__topic");
  EXPECT_EQ(back.KeyNameByIndex(1), "__msg");
  EXPECT_EQ(back.AsInt64("__msg"), 42);
  EXPECT_TRUE(Parse(*BuildWsPublishFrame("t", Variant(true))).AsBool("__msg"));
}

TEST(WsProtocol, ControlFrames) {
  EXPECT_EQ(BuildWsSubscribeFrame("a,b", 0), R"({"__topic":"/cmd","cmd":"subscribe","channels":"a,b","request-attach":0})");
  EXPECT_EQ(BuildWsSubscribeFrame("a", 1), R"({"__topic":"/cmd","cmd":"subscribe","channels":"a","request-attach":1})");
  EXPECT_EQ(BuildWsSubscribeFrame("a", -1), R"({"__topic":"/cmd","cmd":"subscribe","channels":"a"})");
  EXPECT_EQ(BuildWsUnsubscribeFrame("a, b"), R"({"__topic":"/cmd","cmd":"unsubscribe","channels":"a, b"})");
}

TEST(WsProtocol, ClientReadsMsgMembersAsPlainValues) {
  struct Case {
    std::string frame;
    Variant payload;
  } cases[] = {
      {R"({"__topic":"t","__msg":"hello"})", Variant("hello")},
      {R"({"__topic":"t","__msg":{"a":1}})", Variant(R"({"a":1})")},
      {R"({"__topic":"t","__msg":[1,2]})", Variant("[1,2]")},
      {R"({"__topic":"t","__msg":7})", Variant(int64_t{7})},
      {R"({"__topic":"t","__msg":1.5})", Variant(1.5)},
      {R"({"__topic":"t","__msg":false})", Variant(false)},
  };
  for (const auto& c : cases) {
    const WsClientMessage m = ReadWsClientMessage(c.frame);
    ASSERT_EQ(m.kind, WsClientMessage::Kind::kDeliver) << c.frame;
    EXPECT_EQ(m.topic, "t");
    EXPECT_EQ(m.payload, c.payload) << c.frame << " -> " << m.payload.String();
  }
}

TEST(WsProtocol, ClientReadsOtherMessagesAsTheTreeWithoutTopic) {
  for (const std::string frame : {R"({"__topic":"t","a":1})", R"({"a":1,"__topic":"t"})"}) {
    const WsClientMessage m = ReadWsClientMessage(frame);
    ASSERT_EQ(m.kind, WsClientMessage::Kind::kDeliver);
    const SuperValue tree = SuperValue::FromVariant(m.payload);
    EXPECT_EQ(tree.AsJSONBytes(true), R"({"a":1})");
  }
  const WsClientMessage null_msg = ReadWsClientMessage(R"({"__topic":"t","__msg":null})");
  EXPECT_EQ(SuperValue::FromVariant(null_msg.payload).AsJSONBytes(true), R"({"__msg":null})");
}

TEST(WsProtocol, ClientClassifiesRepliesAndRejects) {
  struct Case {
    std::string frame;
    WsClientMessage::Kind kind;
  } cases[] = {
      {R"({"code":0,"channels":"a,b","n":2,"client-addr":"1.2.3.4:5"})", WsClientMessage::Kind::kSubscribeReply},
      {R"({"channels":"a","n":0})", WsClientMessage::Kind::kSubscribeReply},
      {R"({"code":1,"channels":"a"})", WsClientMessage::Kind::kNoTopic},
      {R"({"code":0,"channels":""})", WsClientMessage::Kind::kNoTopic},
      {R"({"code":0,"channels":3})", WsClientMessage::Kind::kNoTopic},
      {R"({"__topic":"","x":1})", WsClientMessage::Kind::kNoTopic},
      {"[1]", WsClientMessage::Kind::kNoTopic},
      {"{oops", WsClientMessage::Kind::kNotJson},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadWsClientMessage(c.frame).kind, c.kind) << c.frame;
  EXPECT_FALSE(ReadWsClientMessage("{oops").parse_error.empty());
  EXPECT_EQ(ReadWsClientMessage(R"({"channels":"a, b"})").channels, "a, b");
}

TEST(WsProtocol, LogForms) {
  EXPECT_EQ(WsFrameHex("{1"), "7B 31 ");
  EXPECT_EQ(WsFrameHex(std::string(127, '[')), [] {
    std::string all;
    for (int i = 0; i < 127; ++i) all += "5B ";
    return all;
  }());
  EXPECT_EQ(WsFrameHex(std::string(1 << 20, '[')), WsFrameHex(std::string(127, '[')) + "...");
  EXPECT_EQ(WsFrameExcerpt(std::string(127, 'x')), std::string(127, 'x'));
  EXPECT_EQ(WsFrameExcerpt(std::string(128, 'x')), std::string(127, 'x') + "...");
  EXPECT_EQ(WsServerTopicOf(Parse(R"({"a":1})")), "unkown");
  EXPECT_EQ(WsServerTopicOf(Parse(R"({"__topic":""})")), "unkown");
  EXPECT_EQ(WsServerTopicOf(Parse(R"({"__topic":"x"})")), "x");
}

}  // namespace
}  // namespace zuknet
