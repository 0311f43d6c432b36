#include "value/json_reader.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tree_fixture.h"
#include "value/ole_date.h"

namespace qjsvalue {
namespace {

using testing::Compact;
using testing::Parse;

std::string ErrorOf(std::string_view json) {
  JsonResult r = NewValueFromJson(json, true, true);
  EXPECT_FALSE(r.value) << json;
  return r.err ? r.err.Text() : "(no error)";
}

std::string Msg(std::string_view window, std::string_view type_text) {
  return "解析在数据" + std::string(window) + "处发生错误：" + std::string(type_text);
}

constexpr char kPlain[] = "无效的Json格式";

// The bound counts values from commas and containers outside strings: never fewer than a reader
// makes, and commas inside strings are text.
TEST(JsonValueBound, CountsCommasAndContainersOutsideStrings) {
  const std::pair<const char*, size_t> cases[] = {
      {"0", 1},
      {"[0,0,0]", 4},
      {R"({"a":[1,2],"b":{}})", 6},
      {R"(["a,b,c", "\",", "x"])", 4},
      {R"("[[[,,,]]]")", 1},
  };
  for (const auto& [json, bound] : cases) {
    EXPECT_FALSE(JsonMayHoldMoreValuesThan(json, bound)) << json;
    EXPECT_TRUE(JsonMayHoldMoreValuesThan(json, bound - 1) || bound == 1) << json;
  }
  EXPECT_TRUE(JsonMayHoldMoreValuesThan(std::string(1000, '['), 999));
}

TEST(JsonReaderErrors, TypeTexts) {
  const char* texts[] = {"缺少对象的结束返回符}", "缺少数组结构的结束返回符]", "缺少键值开始的\"",
                         "缺少键值结束的\"",      "缺少字符串开始\"",         "缺少字符串结束\"",
                         "缺少键值分隔符：",      "缺少值分隔符,",            "未知的错误"};
  for (JsonErrType t = 0; t < 9; ++t) EXPECT_EQ(JsonErrTypeText(t), texts[t]);
  EXPECT_EQ(JsonErrTypeText(200), "未知的错误");
}

TEST(JsonReaderErrors, MessagesAndWindows) {
  const std::string long_tail(40, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"", Msg("", "缺少对象的结束返回符}")},
      {"  \r\n\t", Msg("", "缺少对象的结束返回符}")},
      {"123x", Msg("x", "未知的错误")},
      // Three blanks before the offending byte: the window starts at the third.
      {"123   x", Msg(" x", "未知的错误")},
      {"trueX", Msg("X", "未知的错误")},
      {"nanx", Msg("x", "未知的错误")},
      {"Infinity", Msg("inity", "未知的错误")},
      {"{", Msg("", "缺少对象的结束返回符}")},
      {"{  ", Msg("  ", "缺少对象的结束返回符}")},
      {"{x", Msg("x", "缺少键值开始的\"")},
      {R"({"a":1,})", Msg("}", "缺少键值开始的\"")},
      {R"({"a":1,  })", Msg(" }", "缺少键值开始的\"")},
      {R"({"a)", Msg("", "缺少键值结束的\"")},
      {R"({"a" 1})", Msg(" 1}", "缺少键值分隔符：")},
      {R"({ "a" : 1 , "b" })", Msg(" }", "缺少键值分隔符：")},
      {R"({"a")", Msg("", "缺少键值分隔符：")},
      {R"({"a":)", Msg("", "缺少对象的结束返回符}")},
      {R"({"a":1)", Msg("", "缺少对象的结束返回符}")},
      {R"({"a":1   )", Msg("   ", "缺少对象的结束返回符}")},
      {R"({"a":1 x})", Msg(" x}", "缺少值分隔符,")},
      // The window shows a secret of the text masked, one '*' a byte.
      {R"({"a":1 x,"pwd":"Secret9"})", Msg(R"( x,"pwd":"*******"})", "缺少值分隔符,")},
      {R"({"a":"u:Secret9@h" x})", Msg(R"( x})", "缺少值分隔符,")},
      // A secret member whose colon is missing: the window starts after the name, and still
      // shows the value masked.
      {R"({"password" "Secret9"})", Msg(R"( "*******"})", "缺少键值分隔符：")},
      {R"({"n":1,"pwd"=>"Secret9","m":2})", Msg(R"(=>"*******","m":2})", "缺少键值分隔符：")},
      {R"({"auth":[{"n":12}, "Secret9"] x})", Msg(" x}", "缺少值分隔符,")},
      {R"({"a":1 )" + long_tail, Msg(" " + long_tail.substr(0, 31), "缺少值分隔符,")},
      {"[", Msg("", "缺少数组结构的结束返回符]")},
      {"[1", Msg("", "缺少数组结构的结束返回符]")},
      {"[1,", Msg("", "缺少对象的结束返回符}")},
      {"[1 x]", Msg(" x]", "缺少值分隔符,")},
      {"[1]]", Msg("]", "未知的错误")},
      {R"("abc)", Msg("", "缺少字符串结束\"")},
      {R"(["a\"])", Msg("", "缺少字符串结束\"")},
      {R"({"a":"b)", Msg("", "缺少字符串结束\"")},
      {R"({"a":1,}  )", Msg("}  ", "缺少键值开始的\"")},
      {"[1,]", kPlain},
      {R"({"a":})", kPlain},
      {"tru", kPlain},
      {"nul", kPlain},
      {"Null", kPlain},
      {"x", kPlain},
      {"xyz1", kPlain},
      {"-", kPlain},
      {"]", kPlain},
      {"-i", kPlain},
      // Number tokens that are no number are refused rather than read as 0.
      {"+5", kPlain},
      {"1-2", kPlain},
      {"1.2.3", kPlain},
      {".5", kPlain},
      {"1.", kPlain},
      {"[1e]", kPlain},
  };
  for (const auto& [json, want] : cases) EXPECT_EQ(ErrorOf(json), want) << json;
}

// The offset reported beside the message is where the reader stopped, so that a reply can name
// the position of a fault in a document the message shows only a window of.
TEST(JsonReaderErrors, OffsetIsWhereReadingStopped) {
  const std::pair<std::string, int64_t> cases[] = {
      {"", 0},
      {"123x", 3},
      {"123   x", 6},
      {"{x", 1},
      {R"({"a":1,})", 7},
      {R"({"a" 1})", 5},
      {R"({"a":)", 5},
      {R"({"id":"x","type":"net.tcpsvr","conf":)", 37},
      {R"({"a":1 x})", 7},
      {R"({"a)", 1},
      {R"({"a":"b)", 5},
      {"[1,]", 3},
      {"[1]]", 3},
      {"tru", 0},
      {"[1e]", 1},
      {std::string(513, '['), 512},
  };
  for (const auto& [json, offset] : cases) {
    const JsonResult r = NewValueFromJson(json, true, true);
    EXPECT_TRUE(r.err) << json;
    EXPECT_EQ(r.err_offset, offset) << json;
  }
  EXPECT_EQ(NewValueFromJson(R"({"a":[1,2]})", true, true).err_offset, -1);
}

TEST(JsonReaderValues, LiteralsAreTheSharedNodes) {
  const std::pair<const char*, QjValue*> cases[] = {
      {"true", &SharedTrue}, {"false", &SharedFalse}, {"null", &SharedNull}, {"nan", &SharedNaN},
      {"NaN", &SharedNaN},   {"-nan", &SharedNaN},    {"inf", &SharedInf},   {"+INF", &SharedInf},
      {" true ", &SharedTrue},
  };
  for (const auto& [json, node] : cases) EXPECT_EQ(Parse(json).get(), node) << json;
  ValueRef arr = Parse("[true,false,null,nan,+inf]");
  const QjValue* want[] = {&SharedTrue, &SharedFalse, &SharedNull, &SharedNaN, &SharedInf};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(arr->Elements()[i], want[i]);
}

// The Inf node has no sign; a negative infinity must not come back as +Inf.
TEST(JsonReaderValues, MinusInfIsNegativeInfinity) {
  const double minus_inf = -std::numeric_limits<double>::infinity();
  for (const char* json : {"-Inf", "-inf", "-INF", " -iNf "}) {
    ValueRef v = Parse(json);
    ASSERT_TRUE(v) << json;
    EXPECT_EQ(v->Type(), KindDouble) << json;
    EXPECT_EQ(v->DoubleV(), minus_inf) << json;
  }
  ValueRef doc = Parse(R"({"low":-Inf,"high":Inf,"list":[-inf,+inf,-nan]})");
  EXPECT_EQ(doc->ValueByName("low")->Double(), minus_inf);
  EXPECT_EQ(doc->ValueByName("high"), &SharedInf);
  const auto list = doc->ValueByName("list")->Elements();
  EXPECT_EQ(list[0]->DoubleV(), minus_inf);
  EXPECT_EQ(list[1], &SharedInf);
  EXPECT_EQ(list[2], &SharedNaN);

  ValueRef n = NewValue(KindString);
  ASSERT_TRUE(n->LoadFromJson("-Inf", false).Ok());
  EXPECT_EQ(n->Type(), KindDouble);
  EXPECT_EQ(n->DoubleV(), minus_inf);
  EXPECT_EQ(ErrorOf("-In"), kPlain);
}

TEST(JsonReaderValues, Numbers) {
  struct Case {
    const char* json;
    ValueType kind;
    double value;
  };
  const Case cases[] = {
      {"123", KindInt, 123},
      {"-0", KindInt, 0},
      {"123  \n", KindInt, 123},
      {"-9223372036854775808", KindInt, -9223372036854775807.0 - 1},
      // Decimals are 64-bit floats (32 bits would cut coordinates to seven digits).
      {"1.5", KindDouble, 1.5},
      {"-65.613616999999977", KindDouble, -65.613616999999977},
      {"30.123456789", KindDouble, 30.123456789},
      // Exponents and integers beyond 64 bits become doubles, never 0.
      {"1e5", KindDouble, 1e5},
      {"2E-3", KindDouble, 0.002},
      {"99999999999999999999", KindDouble, 1e20},
      {"-9223372036854775809", KindDouble, -9223372036854775809.0},
      {"1e400", KindDouble, std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    ValueRef v = Parse(c.json);
    ASSERT_TRUE(v) << c.json;
    EXPECT_EQ(v->Type(), c.kind) << c.json;
    EXPECT_EQ(c.kind == KindInt ? static_cast<double>(v->Int64V()) : v->DoubleV(), c.value) << c.json;
  }
}

// A number that its double does not give back keeps the text it was read from: its text form
// and its JSON are that text, copies keep it, and setting the node's value drops it.
TEST(JsonReaderValues, NumbersBeyondADoubleKeepTheirText) {
  struct Case {
    const char* token;
    bool kept;
  };
  const Case cases[] = {
      {"1.5", false},
      {"0.000123456789012345", false},  // 15 significant digits
      {"-65.613616999999977", true},     // 17
      {"100000000000000000000", false},  // 1e20: one significant digit
      {"99999999999999999999", true},
      {"-9223372036854775809", true},
      {"18446744073709551615", true},
      {"0.000000000000000000000000000001", false},
      {"12345678901234567890123456789012345.123456789012345678901234567890", true},
      {"1.0000000000000000000000000001", true},  // fast path length: 29 digits
      {"1e400", true},
      {"-1e-400", true},
      {"1e-310", true},  // subnormal
      {"0.0e5", false},
  };
  for (const Case& c : cases) {
    const std::string json = std::string("{\"n\":") + c.token + ",\"a\":[" + c.token + "]}";
    ValueRef v = Parse(json);
    ASSERT_TRUE(v) << c.token;
    QjValue* n = v->ValueByName("n");
    ASSERT_EQ(n->Type(), KindDouble) << c.token;
    EXPECT_EQ(n->NumberText(), c.kept ? c.token : "") << c.token;
    if (!c.kept) continue;
    EXPECT_EQ(n->String(), c.token);
    // The writers write the text, but for a number beyond a double null (strict
    // readers refuse the text as too big).
    EXPECT_EQ(Compact(v.get()), std::isfinite(n->DoubleV()) ? json : R"({"n":null,"a":[null]})");
    ValueRef copy = v->Clone(true);
    EXPECT_EQ(copy->ValueByName("n")->NumberText(), c.token);
    n->SetDouble(2.5);
    EXPECT_EQ(n->NumberText(), "");
    EXPECT_EQ(n->String(), "2.5");
    EXPECT_EQ(copy->ValueByName("n")->NumberText(), c.token) << "the copy has a text of its own";
  }
}

// Whether a number keeps its text follows from its value alone, before and after the first
// number that needs its text, and whether the reader copies its input, keeps a buffer or reads
// into a node.
TEST(JsonReaderValues, NumberTextsFollowTheValueInEveryWayOfReading) {
  const std::string doc = "[0.30000000000000004,1.5,0.10000000000000001,43.418052999999986,-65.613616999999977,1e-1]";
  const char* const texts[] = {"", "", "0.10000000000000001", "", "-65.613616999999977", ""};
  std::vector<ValueRef> trees;
  trees.push_back(NewValueFromJson(doc, true, true).value);
  trees.push_back(NewValueFromJson(std::make_shared<const std::string>(doc), true).value);
  trees.push_back(Parse("{}"));
  ASSERT_TRUE(trees.back()->LoadFromJson(doc, true).Ok());
  for (const ValueRef& tree : trees) {
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->Count(), std::size(texts));
    for (size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(tree->Elements()[i]->NumberText(), texts[i]) << i;
    EXPECT_EQ(Compact(tree), "[0.30000000000000004,1.5,0.10000000000000001,43.418052999999986,-65.613616999999977,0.1]");
  }
}

TEST(JsonReaderValues, StringsStayRawAndDateTextsBecomeDates) {
  ValueRef doc = Parse(R"J(["a\"b\u00e9","/Date(0)/","Date(1000)","\/Date(0)\/","Date(x)","Date(-1)"])J");
  const auto e = doc->Elements();
  EXPECT_EQ(e[0]->Type(), KindRawString);
  EXPECT_EQ(e[0]->fstrvalue(), "a\\\"b\\u00e9");
  EXPECT_EQ(e[1]->Type(), KindDateTime);
  EXPECT_EQ(QjCommonLib::ToTime(e[1]->DoubleV()).Unix(), 0);
  EXPECT_EQ(e[2]->Type(), KindDateTime);
  EXPECT_EQ(QjCommonLib::ToTime(e[2]->DoubleV()).Unix(), 1000);
  for (size_t i : {3, 4}) EXPECT_EQ(e[i]->Type(), KindRawString) << i;
  EXPECT_EQ(e[5]->Type(), KindDateTime);  // a negative count is a date before 1970
}

TEST(JsonReaderValues, ObjectsKeepOrderAndDuplicates) {
  ValueRef doc = Parse(" { \"b\" : 1 ,\t\"a\":{ },\r\n\"b\":[ ] } ");
  EXPECT_EQ(Compact(doc), R"({"b":1,"a":{},"b":[]})");
  EXPECT_EQ(Parse(R"({"a\"b":1})")->fobject().ValueByName("a\"b")->Int64V(), 1);
}

std::string NestedArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonReaderDepth, FiveHundredTwelveLevelsAndNoMore) {
  EXPECT_TRUE(NewValueFromJson(NestedArrays(512), true, true).err.Ok());
  EXPECT_EQ(ErrorOf(NestedArrays(513)), "Json嵌套层数超过512");
  EXPECT_EQ(ErrorOf(std::string(512, '[') + "{\"a\":1}" + std::string(512, ']')), "Json嵌套层数超过512");
}

TEST(JsonReaderDepth, DeepInputOnASmallStackIsAnError) {
  // Worker threads run on 256 KiB stacks; a million open brackets must not exhaust one.
  struct Job {
    std::string json = std::string(1000000, '[');
    std::string err;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t t;
  ASSERT_EQ(pthread_create(
                &t, &attr,
                [](void* p) -> void* {
                  auto* j = static_cast<Job*>(p);
                  j->err = NewValueFromJson(j->json, true, true).err.Text();
                  return nullptr;
                },
                &job),
            0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(job.err, "Json嵌套层数超过512");
}

// Texts before the first number that keeps its text, that number, and the texts and numbers
// after it (which refer into one copy of the input's rest) all outlive the caller's bytes.
TEST(JsonReaderSharing, TreeNeverRefersIntoTheCallersBuffer) {
  const std::string docs[] = {
      R"({"key":"value","n":[1,2]})",
      R"({"key":"value","n":[1,0.10000000000000001,"after",-65.613616999999977],"later":"x\"y"})",
      R"(123456789012345678901234567890)",
  };
  for (const std::string& doc : docs) {
    for (const bool share : {true, false}) {
      std::string buf = doc;
      JsonResult r = NewValueFromJson(buf, true, share);
      ASSERT_TRUE(r.err.Ok());
      std::fill(buf.begin(), buf.end(), '#');
      buf = "reused";
      EXPECT_EQ(Compact(r.value), doc) << share;
    }
    std::string buf = doc;
    ValueRef into = Parse("{}");
    ASSERT_TRUE(into->LoadFromJson(buf, true).Ok());
    std::fill(buf.begin(), buf.end(), '#');
    EXPECT_EQ(Compact(into), doc);
  }
  auto owned = std::make_shared<const std::string>(R"(["kept"])");
  JsonResult r = NewValueFromJson(owned, true);
  owned.reset();  // the arena keeps the buffer
  EXPECT_EQ(Compact(r.value), R"(["kept"])");
}

class JsonReaderFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary) << bytes;
    return path_;
  }
  // A folder of the test's own: ctest runs the cases of one fixture in parallel processes.
  testsupport::TempDir dir_;
  std::string path_ = dir_.File("json_reader_test.json");
};

TEST_F(JsonReaderFile, ByteOrderMarkIsSkipped) {
  JsonResult r = NewValueFromJsonFile(Write("\xEF\xBB\xBF{\"a\":1}"), true);
  ASSERT_TRUE(r.err.Ok()) << r.err.Text();
  EXPECT_EQ(Compact(r.value), R"({"a":1})");
  EXPECT_EQ(NewValueFromJsonFile(Write("\xEF\xBB\xBF"), true).err.Text(), Msg("", "缺少对象的结束返回符}"));
  EXPECT_EQ(NewValueFromJsonFile("/nonexistent/x.json", true).err.Text(),
            "open /nonexistent/x.json: No such file or directory");
}

TEST(LoadFromJson, ReadsIntoTheNodeItself) {
  ValueRef n = Parse(R"({"old":1})");
  QjValue* root = n.get();
  EXPECT_TRUE(root->LoadFromJson(" [1,{\"a\":2}] trailing garbage", true).Ok());
  EXPECT_EQ(n.get(), root);
  EXPECT_EQ(Compact(n), R"([1,{"a":2}])");

  ValueRef s = NewValue(KindString);
  EXPECT_TRUE(s->LoadFromJson("5", false).Ok());
  EXPECT_EQ(s->Type(), KindInt);
  EXPECT_EQ(s->Int64V(), 5);
  EXPECT_TRUE(s->LoadFromJson("true", false).Ok());
  EXPECT_EQ(s->Type(), KindTrue);
  EXPECT_FALSE(s->IsShared());
  EXPECT_TRUE(s->LoadFromJson("\"t\\u0041\"", false).Ok());
  EXPECT_EQ(s->String(), "tA");
}

TEST(LoadFromJson, KeepsWhatWasReadBeforeAnError) {
  ValueRef n = NewValue(KindInt);
  EXPECT_EQ(n->LoadFromJson(R"({"a":1,"b":[1,2)", true).Text(), Msg("", "缺少数组结构的结束返回符]"));
  EXPECT_EQ(Compact(n), R"({"a":1})");
  EXPECT_TRUE(n->LoadFromJson("[1,2,x]", true));
  EXPECT_EQ(Compact(n), "[1,2]");
  EXPECT_TRUE(SharedNull.LoadFromJson("{}", true).Ok());
  EXPECT_EQ(SharedNull.Type(), KindNull);
}

}  // namespace
}  // namespace qjsvalue
