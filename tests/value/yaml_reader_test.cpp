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

// Compares two trees by what they hold: numbers by value (integer or float), texts by their
// text, keys in order.
bool SameTree(QjValue* a, QjValue* b, std::string& where) {
  const auto number = [](QjValue* n) {
    return n->Type() == KindInt || n->Type() == KindFloat || n->Type() == KindDouble;
  };
  const auto text = [](QjValue* n) { return n->Type() == KindString || n->Type() == KindRawString; };
  if (number(a) && number(b)) {
    // Integers compare exactly: one that a double would change meets only the same integer.
    if (a->Type() == KindInt && b->Type() == KindInt) return a->Int64V() == b->Int64V();
    if (b->Type() == KindInt) std::swap(a, b);
    if (a->Type() == KindInt) {
      constexpr int64_t kExact = int64_t{1} << 53;
      return a->Int64V() >= -kExact && a->Int64V() <= kExact &&
             static_cast<double>(a->Int64V()) == b->Double();
    }
    return a->Double() == b->Double() || (std::isnan(a->Double()) && std::isnan(b->Double()));
  }
  if (text(a) && text(b)) return a->String() == b->String();
  if (a->Type() != b->Type() || a->Count() != b->Count()) return false;
  for (int i = 0; i < static_cast<int>(a->Count()); ++i) {
    auto [ka, va] = a->Items(i);
    auto [kb, vb] = b->Items(i);
    where = ka;
    if (ka != kb || !SameTree(va, vb, where)) return false;
  }
  return true;
}

void ExpectReadsAs(std::string_view text, const char* json) {
  const Loaded l = Load(text);
  if (json == nullptr) {
    EXPECT_FALSE(l.err.Ok()) << text << " read as " << l.json;
    return;
  }
  ASSERT_TRUE(l.err.Ok()) << text << ": " << l.err.Text();
  ValueRef want = testing::Parse(json);
  std::string where;
  EXPECT_TRUE(SameTree(l.doc.get(), want.get(), where)) << text << "\nread as " << l.json << "\nnot " << json
                                                        << " (at " << where << ")";
}

// Documents as PyYAML writes them by default, against what PyYAML reads back; nullptr marks what
// the subset refuses (tags, a bare scalar document).
TEST(YamlReadTest, WhatPyYamlWritesReadsAsPyYamlReadsIt) {
  const struct {
    const char* yaml;
    const char* json;
  } cases[] = {
#include "fixtures/pyyaml_cases.inc"
  };
  for (const auto& c : cases) ExpectReadsAs(c.yaml, c.json);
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
      {"  a: 1\n  b: 2", R"({"a":1,"b":2})"},  // the first line's indentation is the document's
      {"list:\n  - a\n  - b\nother: 1", R"({"list":["a","b"],"other":1})"},
      // A sequence at its key's own indentation fills that key's member.
      {"name: x\nlist:\n- a\n- b\n", R"({"name":"x","list":["a","b"]})"},
      {"srv:\n- host: a\n  port: 1\nx: 1\n", R"({"srv":[{"host":"a","port":1}],"x":1})"},
      {"- name: x\n  port: 1\n- name: y", R"([{"name":"x","port":1},{"name":"y"}])"},
      {"- name:\n  port: 1", R"([{"name":null,"port":1}])"},
      {"- - a\n  - b\n- c", R"([["a","b"],"c"])"},
      {"a:\nb:\n  -\n  - x", R"({"a":null,"b":[null,"x"]})"},
      {"enabled: true\noff: false\nn: ~\ny: yes\nN: NULL", R"({"enabled":true,"off":false,"n":null,"y":true,"N":null})"},
      {"base: &b\n  x: 1\nother:\n  <<: *b\n  y: 2", R"({"base":{"x":1},"other":{"x":1,"y":2}})"},
      {"k: 1\nbase: &b\n  x: 1\nother:\n  <<: *b\n  y: 2", R"({"k":1,"base":{"x":1},"other":{"x":1,"y":2}})"},
      {"a: &v 5\nb: *v", R"({"a":5,"b":5})"},
      {"key: []\nobj: {}", R"({"key":[],"obj":{}})"},
      {"quoted: 'it''s'\ndq: \"a\\tb\\u00e9\\x41\"", "{\"quoted\":\"it's\",\"dq\":\"a\\tb\xC3\xA9\x41\"}"},
      {"'a: b': 1\n\"c\": 2", R"({"a: b":1,"c":2})"},
      {"time: 12:30\nurl: http://x:80/", R"({"time":750,"url":"http://x:80/"})"},
      {"a: 1 # note\n   # comment\n    \nb: 2#x\nc: 'x # y' # z", R"({"a":1,"b":"2#x","c":"x # y"})"},
      {"a: hello\n  - world\n  again", R"({"a":"hello - world again"})"},
      {"port: 0x1F\noct: 017\nbin: 0b101\nf: 1.5e+3\ne: 1e5", R"({"port":31,"oct":15,"bin":5,"f":1500,"e":"1e5"})"},
      {"e: 1e5.0\nd: 1E 2.5", R"({"e":"1e5.0","d":"1E 2.5"})"},  // an exponent before the dot: text
      {"a\\nb: 1", R"({"a\\nb":1})"},  // a key's backslash is no escape
      {"x: &p\n  y: 1\nz: &p 2\nw: *p", R"({"x":{"y":1},"z":2,"w":2})"},  // redefined anchor
      {"a: 1\na: 2\nb: 3", R"({"a":2,"b":3})"},  // a repeated key keeps its place
      {"---\na: 1\n...\n", R"({"a":1})"},
  };
  for (const auto& c : cases) ExpectReadsAs(c.text, c.json);
  // The infinities and NaN, which JSON cannot hold.
  const Loaded l = Load("inf: -.inf\nnan: .nan");
  EXPECT_TRUE(std::isinf(l.doc->ValueByName("inf")->DoubleV()));
  EXPECT_TRUE(std::isnan(l.doc->ValueByName("nan")->DoubleV()));
}

// Integers below 2^53, which a double keeps, are 64-bit floats; from 2^53 up those that fit 64
// bits stay exact integers, larger ones are floats.
TEST(YamlReadTest, LargeIntegersKeepTheirDigits) {
  const struct {
    const char* text;
    ValueType kind;
    int64_t integer;  // for KindInt
    double number;    // for KindDouble
  } cases[] = {
      {"8479388393248090813", KindInt, 8479388393248090813, 0},
      {"9007199254740993", KindInt, 9007199254740993, 0},
      {"9223372036854775807", KindInt, INT64_MAX, 0},
      {"-9223372036854775808", KindInt, INT64_MIN, 0},
      {"0x7FFF_FFFF_FFFF_FFFF", KindInt, INT64_MAX, 0},
      {"-0b100000000000000000000000000000000000000000000000000000001", KindInt, -((int64_t{1} << 56) + 1), 0},
      {"0777777777777777777777", KindInt, INT64_MAX, 0},
      {"9007199254740991", KindDouble, 0, 9007199254740991.0},
      {"-42", KindDouble, 0, -42},
      {"9223372036854775808", KindDouble, 0, 9223372036854775808.0},
      {"12345678901234567890", KindDouble, 0, 12345678901234567890.0},
      {"-9223372036854775809", KindDouble, 0, -9223372036854775808.0},
  };
  for (const auto& c : cases) {
    const Loaded l = Load(std::string("n: ") + c.text);
    ASSERT_TRUE(l.err.Ok()) << c.text;
    QjValue* n = l.doc->ValueByName("n");
    ASSERT_EQ(n->Type(), c.kind) << c.text;
    if (c.kind == KindInt) {
      EXPECT_EQ(n->Int64V(), c.integer) << c.text;
    } else {
      EXPECT_EQ(n->DoubleV(), c.number) << c.text;
    }
  }
}

TEST(YamlReadTest, ScalarKindsAndCopies) {
  Loaded l = Load("a: &v 5\nb: *v\nn: .nan\ns: x");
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

// What the subset cannot read is an error naming the line, never another tree; what was read
// before the line stays.
TEST(YamlReadTest, WhatTheSubsetCannotReadIsAnError) {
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
      {"a: 1\n<<: *missing", "无效的Yaml格式：<<: *missing", R"({"a":1})"},
      {"a: 1\nb: *missing", "无效的Yaml格式：b: *missing", R"({"a":1,"b":null})"},
      {"- : x", "无效的Yaml格式：: x", R"([{}])"},
      {"- a\n-b", "无效的Yaml格式：-b", R"(["a"])"},
      {"a: 1\n  b: 2", "无效的Yaml格式：b: 2", R"({"a":1})"},       // a scalar has no members
      {"a: 1\n-\nb: 2", "无效的Yaml格式：-", R"({"a":1})"},         // an item in a mapping
      {"a:\n  b: 1\n c: 2", "无效的Yaml格式：c: 2", R"({"a":{"b":1}})"},  // between two levels
      {"a: 1\n\tb: 2", "无效的Yaml格式：\tb: 2", R"({"a":1})"},      // a tab does not indent
      {"key: [1, 2]", "无效的Yaml格式：key: [1, 2]", R"({"key":null})"},
      {"key: {x: 1}", "无效的Yaml格式：key: {x: 1}", R"({"key":null})"},
      {"key: |\n  text", "无效的Yaml格式：key: |", R"({"key":null})"},
      {"key: !!str 1", "无效的Yaml格式：key: !!str 1", R"({"key":null})"},
      {"? complex\n: x", "无效的Yaml格式：? complex", "{}"},
      {"a: b: c", "无效的Yaml格式：a: b: c", R"({"a":null})"},
      {"a: 'open", "无效的Yaml格式：a: 'open", R"({"a":null})"},
      {"a: \"bad \\q\"", "无效的Yaml格式：a: \"bad \\q\"", R"({"a":null})"},
      {"a: 'x' y", "无效的Yaml格式：a: 'x' y", R"({"a":null})"},
      {"a: 1\n---\nb: 2", "无效的Yaml格式：---", R"({"a":1})"},
      {"a: &x\n  b: *x", "无效的Yaml格式：b: *x", R"({"a":{"b":null}})"},  // an alias of itself
      {"just text", "无效的Yaml格式：just text", "{}"},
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
