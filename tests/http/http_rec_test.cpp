// The request record: where parameters come from, the body, and the reply written once with
// its exact bytes.
#include "http/http_rec.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/http/response_recorder.h"
#include "platform/http/url.h"
#include "http/http_reply.h"

namespace {

using PrjHttpUtils::HttpRec;
using platform::http::Request;
using platform::http::ResponseRecorder;
using wrapper::SuperValue;

// A request with the given query text and, when json is not empty, that JSON body.
Request MakeRequest(const std::string& query, const std::string& json = "",
                    const std::string& content_type = "application/json") {
  Request r;
  r.method = "POST";
  r.path = "/p";
  r.raw_query = query;
  platform::http::ParseQuery(query, r.query);
  if (!json.empty()) {
    r.headers.Set("Content-Type", content_type);
    platform::http::SetBody(r, json);
  }
  r.remote_addr = "10.0.0.9:4321";
  return r;
}

TEST(HttpRecParams, QueryAndBodyPrecedence) {
  struct Case {
    const char* query;
    const char* body;
    std::string (*read)(HttpRec&);
    const char* want;
  };
  const Case cases[] = {
      // Numbers: an unparsable query value wins over the body and gives the default.
      {"n=abc", R"({"n":5})", [](HttpRec& r) { return std::to_string(r.QryAsInt("n", 7)); }, "7"},
      {"", R"({"n":5})", [](HttpRec& r) { return std::to_string(r.QryAsInt("n", 7)); }, "5"},
      {"n=12", R"({"n":5})", [](HttpRec& r) { return std::to_string(r.QryAsInt("n", 7)); }, "12"},
      {"n=3000000000", "", [](HttpRec& r) { return std::to_string(r.QryAsInt("n", 7)); }, "7"},
      {"", R"({"n":"x"})", [](HttpRec& r) { return std::to_string(r.QryAsInt("n", 7)); }, "0"},
      {"", R"({"n":2.9})", [](HttpRec& r) { return std::to_string(r.QryAsInt("n", 7)); }, "2"},
      {"", R"({"n":true})", [](HttpRec& r) { return std::to_string(r.QryAsInt("n", 7)); }, "1"},
      {"", R"({"a":{"b":[4,5]}})", [](HttpRec& r) { return std::to_string(r.QryAsInt("a.b.1", 7)); }, "5"},
      {"", R"({"n":"x"})", [](HttpRec& r) { return std::to_string(r.QryAsInt64("n", 7)); }, "7"},
      {"n=3000000000", "", [](HttpRec& r) { return std::to_string(r.QryAsInt64("n", 7)); }, "3000000000"},
      {"f=2.5", R"({"f":1})", [](HttpRec& r) { return std::to_string(r.QryAsFloat64("f", 9)); }, "2.500000"},
      {"", R"({"f":"1.25"})", [](HttpRec& r) { return std::to_string(r.QryAsFloat64("f", 9)); }, "1.250000"},
      {"f=x", R"({"f":1})", [](HttpRec& r) { return std::to_string(r.QryAsFloat64("f", 9)); }, "9.000000"},
      {"", "", [](HttpRec& r) { return std::to_string(r.QryAsFloat64("f", 9)); }, "9.000000"},
      // Texts: the body first, also when its text is empty.
      {"name=x", R"({"name":""})", [](HttpRec& r) { return r.QryAsString("name", "d"); }, ""},
      {"name=x", R"({"other":1})", [](HttpRec& r) { return r.QryAsString("name", "d"); }, "x"},
      {"", R"({"other":1})", [](HttpRec& r) { return r.QryAsString("name", "d"); }, "d"},
      {"name=", "", [](HttpRec& r) { return r.QryAsString("name", "d"); }, "d"},
      {"name=a&name=b", "", [](HttpRec& r) { return r.QryAsString("name", "d"); }, "a"},
      {"", R"({"n":12})", [](HttpRec& r) { return r.QryAsString("n"); }, "12"},
      // An array or object as compact JSON: a deeply nested one costs its own size.
      {"", R"({"a":[[1, [2]], {"k": "中"}]})", [](HttpRec& r) { return r.QryAsString("a"); },
       R"([[1,[2]],{"k":"中"}])"},
      // Booleans: the truth words, case-sensitive.
      {"b=是", "", [](HttpRec& r) { return std::string(r.QryAsBool("b", false) ? "T" : "F"); }, "T"},
      {"b=True", "", [](HttpRec& r) { return std::string(r.QryAsBool("b", true) ? "T" : "F"); }, "F"},
      {"b=YES", R"({"b":"no"})", [](HttpRec& r) { return std::string(r.QryAsBool("b", true) ? "T" : "F"); },
       "F"},
      {"", "", [](HttpRec& r) { return std::string(r.QryAsBool("b", true) ? "T" : "F"); }, "T"},
  };
  for (const Case& c : cases) {
    Request req = MakeRequest(c.query, c.body);
    HttpRec rec(nullptr, &req);
    if (c.body[0] != '\0') {
      ASSERT_TRUE(rec.CheckDecodeBody().Ok()) << c.body;
    }
    EXPECT_EQ(c.read(rec), c.want) << "query " << c.query << " body " << c.body;
  }
}

TEST(HttpRecParams, StringRemovalDatesAndQueryWalk) {
  Request req = MakeRequest("t=2021-03-04+05:06:07&a=1&b=2&a=3&empty=", R"({"id":"p1","t":0,"keep":1})");
  HttpRec rec(nullptr, &req);
  ASSERT_TRUE(rec.CheckDecodeBody().Ok());
  EXPECT_EQ(rec.QryAsStringEx("id", "", true), "p1");
  EXPECT_FALSE(rec.Req.Exists("id"));
  EXPECT_TRUE(rec.Req.Exists("keep"));
  EXPECT_EQ(rec.QryAsString("id", "gone"), "gone");

  const utils::Time def = utils::Time::FromUnix(99, 0, utils::Zone::UTC());
  const utils::Time t = rec.QryAsDateTime("t", def);
  EXPECT_EQ(t.Unix(), 1614834367);  // read in the default's zone, UTC
  EXPECT_EQ(rec.QryAsDateTime("keep", def).Unix(), 1);  // body integer: Unix seconds
  EXPECT_EQ(rec.QryAsDateTime("missing", def), def);

  std::vector<std::string> seen;
  rec.RangeURLParam([&](const std::string& name, const std::string& value) {
    seen.push_back(name + "=" + value);
    return name != "b";
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"t=2021-03-04 05:06:07", "a=1", "b=2"}));
  EXPECT_EQ(rec.GetContentLength(), static_cast<int64_t>(std::string_view(R"({"id":"p1","t":0,"keep":1})").size()));
  EXPECT_EQ(rec.ClientAddr(), "10.0.0.9:4321");
}

TEST(HttpRecBody, JsonContentTypesAreDecodedButNotWhatABrowserSendsCrossSite) {
  const std::pair<const char*, const char*> cases[] = {
      {"application/json", R"({"a":"1"})"},
      {"application/json; charset=utf-8", R"({"a":"1"})"},
      {"Application/JSON", R"({"a":"1"})"},  // media types ignore case
      {"application/merge-patch+json", R"({"a":"1"})"},
      {"text/plain", "{}"},
      {"text/json", R"({"a":"1"})"},
      {"application/x-json", R"({"a":"1"})"},
      {"text/plain; a=json", "{}"},  // holds "json", is no JSON: what another site's page can send
      {"multipart/form-data; boundary=json", "{}"},
      {"application/x-www-form-urlencoded", "{}"},
  };
  for (const auto& [type, want] : cases) {
    Request req = MakeRequest("", R"({"a":"1"})", type);
    HttpRec rec(nullptr, &req);
    EXPECT_TRUE(rec.CheckDecodeBody().Ok());
    EXPECT_EQ(rec.Req.AsJSONBytes(true), want) << type;
    EXPECT_EQ(rec.BodyIsJSON(), std::string(want) != "{}") << type;
  }
  // A body of more values than a request may build a tree of is refused before it is read.
  std::string many = "[";
  for (size_t i = 0; i < HttpRec::kMaxJSONBodyValues; ++i) many += "0,";
  many += "0]";
  Request big = MakeRequest("", many, "application/json");
  HttpRec big_rec(nullptr, &big);
  EXPECT_EQ(big_rec.CheckDecodeBody().Text(), "请求体不是有效的JSON: the body holds more than 32768 JSON values");
  EXPECT_EQ(big_rec.Req.AsJSONBytes(true), "{}");
  many.erase(1, 4);  // the array and its elements are the most a body may hold: read
  Request fits = MakeRequest("", many, "application/json");
  HttpRec fits_rec(nullptr, &fits);
  EXPECT_TRUE(fits_rec.CheckDecodeBody().Ok());
  // A body that does not parse is an empty object and the error names where reading stopped.
  Request bad = MakeRequest("", R"({"id":"x","conf":)", "application/json");
  HttpRec rec(nullptr, &bad);
  EXPECT_EQ(rec.CheckDecodeBody().Text(), "请求体不是有效的JSON(位置17): 解析在数据处发生错误：缺少对象的结束返回符}");
  EXPECT_EQ(rec.Req.AsJSONBytes(true), "{}");
  EXPECT_FALSE(rec.BodyEmpty());
  Request empty = MakeRequest("");
  empty.headers.Set("Content-Type", "application/json");
  platform::http::SetBody(empty, "");
  HttpRec none_read(nullptr, &empty);
  EXPECT_TRUE(none_read.CheckDecodeBody().Ok());
  EXPECT_EQ(none_read.Req.AsJSONBytes(true), "{}");
  EXPECT_TRUE(none_read.BodyEmpty());
  // A body over the in-memory cap is not read: Req stays absent and the request is marked, so
  // the server answers 413; one just within the cap is decoded.
  for (const bool over : {true, false}) {
    const std::string padded = "[" + std::string(HttpRec::kMaxJSONBody - (over ? 1 : 2), ' ') + "]";
    Request big = MakeRequest("", padded);
    HttpRec rec_big(nullptr, &big);
    EXPECT_EQ(rec_big.CheckDecodeBody().Ok(), !over);
    EXPECT_EQ(static_cast<bool>(rec_big.Req), !over);
    EXPECT_EQ(big.body_too_large, over);
  }
  Request none = MakeRequest("a=1");
  HttpRec plain(nullptr, &none);
  EXPECT_FALSE(plain.Req);  // absent until decoded; accessors answer from the query
  EXPECT_EQ(plain.QryAsInt("a", 0), 1);
}

// A record on a recorder, counting AfterResponse calls.
struct ReplyFixture : ::testing::Test {
  Request req = MakeRequest("");
  ResponseRecorder w;
  HttpRec rec{&w, &req};
  int after = 0;
  void SetUp() override {
    rec.EncodeJSONEscape = true;  // as the plug-in request records have it
    rec.AfterResponse = [this] { ++after; };
  }
  std::string Type() const { return w.headers().Get("Content-Type"); }
};

TEST_F(ReplyFixture, ErrorEnvelopeKeepsMembersInTheOrderFirstSet) {
  rec.SetValues("n", 1);
  rec.ResponseJSONValues("code", -1, "errcode", 503, "msg", "plug:x not found!");
  EXPECT_EQ(w.body(), R"({"n":1,"code":-1,"errcode":503,"msg":"plug:x not found!"})");
  EXPECT_EQ(Type(), "application/json");
  EXPECT_EQ(after, 1);
  // Later replies of either kind are dropped without a trace.
  rec.ResponseJSONValues("code", 0);
  rec.ResponseAsJSON();
  rec.ResponseText("more");
  EXPECT_EQ(w.body(), R"({"n":1,"code":-1,"errcode":503,"msg":"plug:x not found!"})");
  EXPECT_EQ(after, 1);
}

TEST_F(ReplyFixture, JsonModesFollowEncodeJSONEscape) {
  rec.Resp.SetKeyString("msg", "插件");
  rec.ResponseAsJSON();
  EXPECT_EQ(w.body(), R"({"msg":"\u63D2\u4EF6"})");

  ResponseRecorder w2;
  HttpRec indented(&w2, &req);
  indented.Resp.SetKeyString("msg", "插件");
  indented.ResponseJSONValues("code", 0);
  EXPECT_EQ(w2.body(), indented.Resp.AsJSONBytes(false));
  EXPECT_NE(w2.body().find("\"插件\""), std::string::npos);
}

TEST_F(ReplyFixture, SingleValuesAreWrittenByKind) {
  struct Case {
    utils::Variant value;
    const char* body;
    const char* type;
  };
  SuperValue tree = SuperValue::NewObject();
  tree.SetKeyString("a", "é");
  const Case cases[] = {
      {utils::Variant(tree), R"({"a":"\u00E9"})", "application/json"},
      {utils::Variant("raw text"), "raw text", "application/json"},
      {utils::Variant(utils::Bytes{'[', '1', ']'}), "[1]", "application/json"},
      {utils::Variant(42), "", ""},  // writes nothing, still takes the reply
  };
  for (const Case& c : cases) {
    ResponseRecorder out;
    HttpRec r(&out, &req);
    r.EncodeJSONEscape = true;
    int calls = 0;
    r.AfterResponse = [&] { ++calls; };
    r.ResponseJSONValues(c.value);
    r.ResponseText("second");
    EXPECT_EQ(out.body(), c.body);
    EXPECT_EQ(out.headers().Get("Content-Type"), c.type);
    EXPECT_EQ(calls, 0) << "AfterResponse runs only on the pairs path";
    EXPECT_EQ(r.RespFlag.load(), 1);
  }
}

TEST_F(ReplyFixture, TextRepliesAndTheUnguardedCodeAndMsg) {
  rec.ResponseCodeAndMsg(5, "a\"b\n");
  rec.ResponseCodeAndMsg(6, "again");
  EXPECT_EQ(rec.RespFlag.load(), 0);
  rec.ResponseText("text");
  EXPECT_EQ(w.body(), "{\"code\":5,\"msg\":\"a\\\"b\\n\"}{\"code\":6,\"msg\":\"again\"}text");
  EXPECT_EQ(after, 1);
  // A text page says so, so that a browser reads its UTF-8 as UTF-8.
  EXPECT_EQ(Type(), "text/plain; charset=utf-8");
}

TEST(HttpRecReply, WithoutAWriterTheReplyIsStillTaken) {
  Request req = MakeRequest("");
  int after = 0;
  HttpRec buf(nullptr, &req);
  buf.AfterResponse = [&] { ++after; };
  buf.ResponseBuf("x");
  EXPECT_EQ(after, 0);  // nothing was written
  HttpRec json(nullptr, &req);
  json.AfterResponse = [&] { ++after; };
  json.ResponseAsJSON();
  json.ResponseAsJSON();
  EXPECT_EQ(after, 1);
  EXPECT_EQ(json.RespFlag.load(), 1);
}

TEST(HttpRecReply, OddPairListsAreRefusedBeforeAnythingIsWritten) {
  Request req = MakeRequest("");
  ResponseRecorder w;
  HttpRec rec(&w, &req);
  rec.EncodeJSONEscape = true;
  const utils::Variant odd[] = {"a", 1, "b"};
  try {
    rec.ResponseJSONValueList(odd);
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "kv Pairs 长度必须是双数");
  }
  EXPECT_EQ(rec.RespFlag.load(), 0);
  rec.ResponseJSONValueList({});
  EXPECT_EQ(w.body(), "{}");
}

TEST(HttpRecReply, RacingRepliesWriteExactlyOnce) {
  for (int round = 0; round < 50; ++round) {
    Request req = MakeRequest("");
    ResponseRecorder w;
    HttpRec rec(&w, &req);
    std::atomic<int> after{0};
    rec.AfterResponse = [&] { ++after; };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back([&rec, t] { rec.ResponseText(std::to_string(t)); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(w.body().size(), 1u);
    EXPECT_EQ(after.load(), 1);
  }
}

TEST(HttpReply, ClientAddressAndHeaders) {
  struct Case {
    const char* forwarded;
    const char* real;
    const char* want;
  };
  const Case cases[] = {
      {" 1.2.3.4 , 5.6.7.8", "9.9.9.9", "1.2.3.4"},
      {"", " 9.9.9.9 ", "9.9.9.9"},
      {" ,5.6.7.8", "", "10.0.0.9:4321"},
      {"", "", "10.0.0.9:4321"},
  };
  for (const Case& c : cases) {
    Request r = MakeRequest("");
    if (c.forwarded[0]) r.headers.Set("X-Forwarded-For", c.forwarded);
    if (c.real[0]) r.headers.Set("X-Real-Ip", c.real);
    EXPECT_EQ(PrjHttpUtils::GetHttpClientAddr(r), c.want) << c.forwarded << "|" << c.real;
  }

  platform::http::Headers h;
  h.Add("Accept", "a");
  h.Add("x-one", "1");
  h.Add("Accept", "b");
  utils::BytesBuilder out;
  PrjHttpUtils::GetRequestHeader(h, ": ", "\n", out);
  EXPECT_EQ(out.String(), "Accept: [a b]\nX-One: [1]\n");

  ResponseRecorder w;
  w.Header().Set("Access-Control-Allow-Origin", "example.org");
  PrjHttpUtils::AllowCrossAccessSet(&w);
  PrjHttpUtils::AllowCrossAccessSet(nullptr);
  EXPECT_EQ(w.headers().Values("Access-Control-Allow-Origin"), std::vector<std::string>{"*"});
  EXPECT_EQ(w.headers().Get("Access-Control-Allow-Methods"), "POST, GET, OPTIONS, DELETE");
  EXPECT_EQ(w.headers().Get("Access-Control-Allow-Headers"), "Origin, X-Requested-With, Content-Type, Accept");

  ResponseRecorder j;
  PrjHttpUtils::ResponseJSONValues(&j, "code", 0, "msg", "ok");
  PrjHttpUtils::ResponseBodyHtml(&j, "<p/>");
  EXPECT_EQ(j.body(), R"({"code":0,"msg":"ok"}<p/>)");
  EXPECT_EQ(j.headers().Get("Content-Type"), "text/html; charset=utf-8");
}

}  // namespace
