#include "value/yaml_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "codec_fixture.h"
#include "tree_fixture.h"

namespace qjsvalue {
namespace {

using testing::Compact;
using testing::NewDoc;

struct Loaded {
  ValueRef doc;
  utils::Error err;
  std::string json;
};

Loaded Load(std::string_view text, ValueType kind = KindNull) {
  ValueRef doc = NewDoc(kind);
  utils::Error err = doc->LoadFromYaml(text);
  std::string json = Compact(doc.get());
  return {doc, err, json};
}

TEST(YamlReadTest, LinesBecomeTheTree) {
  const struct {
    const char* text;
    const char* json;
  } cases[] = {
      {"a: 1\nb: x", R"({"a":1,"b":"x"})"},
      {"a: 1\r\nb: x\r\n", R"({"a":1,"b":"x"})"},
      {"name: z\nserver:\n  port: 80", R"({"name":"z","server":{"port":80}})"},
      {"a:\n  b: 1\nc: 2", R"({"a":{"b":1},"c":2})"},
      {"- a\n- b", R"(["a","b"])"},
      {"list:\n  - a\n  - b\nother: 1", R"({"list":["a","b"],"other":1})"},
      {"- name: x\n  port: 1\n- name: y", R"([{"name":"x","port":1},{"name":"y"}])"},
      {"- name:\n  port: 1", R"([{"name":null,"port":1}])"},
      {"enabled: true\noff: false", R"({"enabled":true,"off":false})"},
      {"base: &b\n  x: 1\nother:\n  <<: *b\n  y: 2", R"({"base":{"x":1},"other":{"x":1,"y":2}})"},
      {"k: 1\nbase: &b\n  x: 1\nother:\n  <<: *b\n  y: 2", R"({"k":1,"base":{"x":1},"other":{"x":1,"y":2}})"},
      {"a: &v 5\nb: *v", R"({"a":5,"b":5})"},
      {"a: *missing", R"({"a":"*missing"})"},
      {"key: [1, 2]", R"({"key":""})"},
      {"key: {x: 1}", R"({"key":""})"},
      {"quoted: 'text'", R"({"quoted":"'text'"})"},
      {"time: 12:30", R"({"time":"12:30"})"},
      {"a: 1 # note\n   # comment\n    \nb: 2#x", R"({"a":1,"b":2})"},
      {"a: 1\n-\nb: 2", R"({"a":1,"b":2})"},
      {"a: 1\n  \r", R"({"a":"1 :"})"},
      {"a: 1\n\tb: 2", R"({"a":1,"\tb":2})"},
      {"a: hello\n  - world", R"({"a":"hello world"})"},
      {"a: 1\n  b: 2", R"({"a":{"b":2}})"},
      {"a:\n  just text", R"({"a":{"just text":{}}})"},
      {"port: 0x1F", R"({"port":"0x1F"})"},
      {"a\\nb: 1", R"({"a\\nb":1})"},  // a key's backslash is no escape
      {"x: &p\n  y: 1\nz: &p 2\nw: *p", R"({"x":{"y":1},"z":2,"w":2})"},  // redefined anchor
  };
  for (const auto& c : cases) {
    const Loaded l = Load(c.text);
    EXPECT_TRUE(l.err.Ok()) << c.text << ": " << (l.err ? l.err.Text() : "");
    EXPECT_EQ(l.json, c.json) << c.text;
  }
}

TEST(YamlReadTest, ScalarKindsAndCopies) {
  Loaded l = Load("a: &v 5\nb: *v\nn: nan\ns: x");
  ASSERT_TRUE(l.err.Ok());
  QjValue* a = l.doc->ValueByName("a");
  QjValue* b = l.doc->ValueByName("b");
  EXPECT_EQ(a->Type(), KindDouble);
  EXPECT_EQ(b->Type(), KindDouble);
  EXPECT_NE(a, b);  // the alias is a copy
  QjValue* n = l.doc->ValueByName("n");
  EXPECT_EQ(n->Type(), KindDouble);
  EXPECT_TRUE(std::isnan(n->DoubleV()));
  EXPECT_EQ(l.doc->ValueByName("s")->Type(), KindString);

  Loaded ref = Load("base: &b\n  x: 1\nother:\n  <<: *b");
  EXPECT_NE(ref.doc->ValueByPath(std::array<std::string_view, 2>{"base", "x"}),
            ref.doc->ValueByPath(std::array<std::string_view, 2>{"other", "x"}));

  for (const char* blank : {"", " \t\r\n  "}) {
    const Loaded e = Load(blank, KindArray);
    EXPECT_TRUE(e.err.Ok());
    EXPECT_EQ(e.doc->Type(), KindArray);
    EXPECT_EQ(e.doc->Count(), 0u);
  }
}

TEST(YamlReadTest, InvalidLinesNameTheirText) {
  const struct {
    const char* text;
    const char* error;
    const char* kept;
  } cases[] = {
      {"x: 1\nb c\nd: 2", "无效的Yaml格式：b c", R"({"x":1})"},
      {"x: 1\n: y", "无效的Yaml格式：: y", R"({"x":1})"},
      {"a:\n  : x", "无效的Yaml格式：: x", R"({"a":{}})"},
      {"a:\n  b: 1\ncc", "无效的Yaml格式：cc", R"({"a":{"b":1}})"},
      {"a: 1\n<<:", "无效的Yaml格式：<<:", R"({"a":1})"},
      {"a:\n  <<:   # empty merge", "无效的Yaml格式：<<:   ", R"({"a":{}})"},
      {"- : x", "无效的Yaml格式： : x", R"([""])"},
      {"- a\n-b", "无效的Yaml格式：b", R"(["a"])"},
  };
  for (const auto& c : cases) {
    const Loaded l = Load(c.text);
    EXPECT_EQ(l.err ? l.err.Text() : "", c.error) << c.text;
    EXPECT_EQ(l.json, c.kept) << c.text;
  }
}

std::string Staircase(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += std::string(static_cast<size_t>(i), ' ') + "k:\n";
  return text;
}

TEST(YamlReadTest, DeepNestingIsRefused) {
  EXPECT_TRUE(Load(Staircase(500)).err.Ok());
  EXPECT_EQ(Load(Staircase(600)).err.Text(), "Yaml嵌套层数超过512");
  std::string items;
  for (int i = 0; i < 600; ++i) items += std::string(static_cast<size_t>(i), ' ') + "-\n";
  items += std::string(600, ' ') + "- x";
  EXPECT_EQ(Load(items).err.Text(), "Yaml嵌套层数超过512");
}

TEST(YamlReadTest, AliasBombIsRefused) {
  // Every level holds two copies of the one before: 2^40 nodes if nothing stopped it. Once through
  // aliases, once through a merge and an alias.
  for (const bool merge : {false, true}) {
    std::string text = "l0: &l0\n  x: 1\n";
    for (int i = 1; i <= 40; ++i) {
      const std::string prev = "*l" + std::to_string(i - 1);
      text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + "\n";
      text += merge ? "  <<: " + prev + "\n" : "  a: " + prev + "\n";
      text += "  b" + std::to_string(i) + ": " + prev + "\n";
    }
    const Loaded l = Load(text);
    EXPECT_EQ(l.err ? l.err.Text() : "", "Yaml别名展开超过100000个节点") << merge;
  }
  // A document that copies a little is fine.
  EXPECT_TRUE(Load("a: &a\n  x: 1\nb: *a\nc: *a\nd:\n  <<: *a").err.Ok());
}

}  // namespace
}  // namespace qjsvalue
