// Reading the YAML subset into the value tree, one line at a time, with a stack of the nodes that
// deeper lines add to.
#include "value/yaml_reader.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/no_destructor.h"
#include "foundation/sprintf.h"
#include "value/number_parse.h"
#include "value/plain_keys.h"
#include "value/value_cache.h"

namespace qjsvalue {
namespace {

constexpr char kDepthError[] = "Yaml嵌套层数超过512";
constexpr char kAliasError[] = "Yaml别名展开超过100000个节点";
constexpr size_t kPooledParsers = 8;

bool spaceTrim(char c) { return c == ' ' || c == '\n' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && spaceTrim(s.front())) s.remove_prefix(1);
  while (!s.empty() && spaceTrim(s.back())) s.remove_suffix(1);
  return s;
}

// The name after & or *: up to the first space, or all of it.
std::string_view NameOf(std::string_view v) {
  v.remove_prefix(1);
  return v.substr(0, v.find(' '));
}

utils::Error Invalid(std::string_view text) { return utils::Error::New(utils::Sprintf("无效的Yaml格式：%s", text)); }

bool IsContainer(const QjValue* n) { return n->Type() == KindObject || n->Type() == KindArray; }

struct yamlNode {
  bool isMapArrayNode = false;
  int64_t spaceCount = -1;
  QjValue* v = nullptr;
  int depth = 0;  // of v below the loaded node
};

struct Anchor {
  std::string name;
  QjValue* node = nullptr;
  int depth = 0;
};

struct SplitKv {
  std::string_view k, v;
  bool found = false;
};

class yamlParser {
 public:
  // Reads text into root; new nodes come from arena.
  utils::Error Parse(std::string_view text, QjValue* root, ValueCache* arena);
  void Free();

 private:
  utils::Error parseLine(std::string_view line, int64_t a);
  utils::Error parseObject(std::string_view t, int64_t a);
  utils::Error parseArray(std::string_view t, int64_t a);
  // Sets merged when k is "<<" with an alias of an object anchor, whose members C then takes.
  utils::Error mergeObject(const yamlNode& c, std::string_view t, std::string_view k, std::string_view v, bool& merged);
  utils::Error parseStringValue(QjValue* n, int depth, std::string_view v, bool anchors);
  static SplitKv splitKv(std::string_view text);

  int64_t Level() const {
    return lastSpaceCount + (ifFirstObjEle && fParsingValues.back().isMapArrayNode ? 2 : 0);
  }
  utils::Error Push(QjValue* v, int64_t a, int depth, bool map_array = false);
  const Anchor* FindAnchor(std::string_view name) const;
  void SetAnchor(std::string_view name, QjValue* node, int depth);
  // Checks that a copy of source placed at depth stays within the limits, and books its nodes.
  utils::Error BookCopy(QjValue* source, int depth);
  ValueRef Member(QjValue* c, std::string_view k, ValueType kind) {
    ObjectForPlainKey(c, k);
    ValueRef m = c->SetKeyCached(k, kind, fparentCache);
    MarkPlainKeys(m.get());  // a new object, or one of ours, marked already
    return m;
  }

  bool ifFirstObjEle = false;
  int64_t lastSpaceCount = -1;
  QjValue* root = nullptr;
  ValueCache* fparentCache = nullptr;
  std::string_view parseData;
  std::vector<yamlNode> fParsingValues;
  std::vector<Anchor> useageValues;
  size_t copied_ = 0;  // nodes copied by aliases and merges
};

utils::Error yamlParser::Push(QjValue* v, int64_t a, int depth, bool map_array) {
  if (depth > kMaxYamlDepth) return utils::Error::New(kDepthError);
  fParsingValues.push_back(yamlNode{map_array, a, v, depth});
  return {};
}

const Anchor* yamlParser::FindAnchor(std::string_view name) const {
  for (const Anchor& x : useageValues)
    if (x.name == name) return &x;
  return nullptr;
}

void yamlParser::SetAnchor(std::string_view name, QjValue* node, int depth) {
  for (Anchor& x : useageValues) {
    if (x.name == name) {
      x.node = node;
      x.depth = depth;
      return;
    }
  }
  useageValues.push_back(Anchor{std::string(name), node, depth});
}

utils::Error yamlParser::BookCopy(QjValue* source, int depth) {
  // Walks the source without recursion, stopping as soon as a limit is passed.
  std::vector<std::pair<QjValue*, int>> todo{{source, depth}};
  while (!todo.empty()) {
    auto [n, d] = todo.back();
    todo.pop_back();
    if (++copied_ > kMaxYamlAliasNodes) return utils::Error::New(kAliasError);
    if (d > kMaxYamlDepth) return utils::Error::New(kDepthError);
    if (n->Type() == KindObject) {
      for (const strkv& m : n->Members())
        if (m.V != nullptr) todo.emplace_back(m.V, d + 1);
    } else if (n->Type() == KindArray) {
      for (QjValue* e : n->Elements())
        if (e != nullptr) todo.emplace_back(e, d + 1);
    }
  }
  return {};
}

SplitKv yamlParser::splitKv(std::string_view text) {
  text = Trim(text);
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return {text, {}, false};
  if (colon + 1 == text.size()) return {Trim(text.substr(0, colon)), {}, true};
  if (text[colon + 1] != ' ') return {text, {}, false};
  return {Trim(text.substr(0, colon)), Trim(text.substr(colon + 2)), true};
}

utils::Error yamlParser::Parse(std::string_view text, QjValue* r, ValueCache* arena) {
  parseData = text;
  root = r;
  fparentCache = arena;
  fParsingValues.push_back(yamlNode{false, -1, r, 0});
  lastSpaceCount = -1;
  ifFirstObjEle = false;
  std::string_view rest = parseData;
  while (!rest.empty()) {
    const size_t lf = rest.find('\n');
    const std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    if (line.size() < 2) continue;
    const size_t spaces = std::min(line.find_first_not_of(' '), line.size());
    if (utils::Error err = parseLine(line, static_cast<int64_t>(spaces))) return err;
  }
  return {};
}

utils::Error yamlParser::parseLine(std::string_view line, int64_t a) {
  std::string_view t = line.substr(static_cast<size_t>(a));
  if (t.empty() || t.front() == '#') return {};
  t = t.substr(0, t.find('#'));
  const int64_t level = Level();
  auto pop = [this] {
    if (fParsingValues.size() > 1) fParsingValues.pop_back();
  };
  if (a < level) {
    pop();
    pop();
    while (fParsingValues.size() > 1 && fParsingValues.back().spaceCount >= a) fParsingValues.pop_back();
  } else if (a == level) {
    pop();
  }
  utils::Error err = t.front() == '-' ? parseArray(t.substr(1), a) : parseObject(t, a);
  lastSpaceCount = a;
  return err;
}

utils::Error yamlParser::parseObject(std::string_view t, int64_t a) {
  const yamlNode top = fParsingValues.back();
  QjValue* c = top.v;
  const int64_t level = Level();
  ifFirstObjEle = false;
  const SplitKv kv = splitKv(t);
  const std::string_view k = kv.k;
  const std::string_view v = kv.v;
  const int depth = top.depth + 1;
  bool merged = false;
  if (a == level) {
    if (k.empty() || !kv.found) return Invalid(t);
    if (utils::Error err = mergeObject(top, t, k, v, merged)) return err;
    if (merged) return Push(c, a, top.depth);
    if (v.empty()) return Push(Member(c, k, KindObject).get(), a, depth);
    ValueRef m = Member(c, k, KindString);
    if (utils::Error err = parseStringValue(m.get(), depth, v, true)) return err;
    return Push(m.get(), a, depth);
  }
  if (a > level) {
    if (k.empty()) {
      if (IsContainer(c)) return Invalid(t);
      // A deeper line without a key continues the scalar above it.
      const std::string text = c->String() + " :" + std::string(v);
      c->SetString(text);
      return {};
    }
    if (c->Type() != KindObject) {
      c->Reset(KindObject);
      MarkPlainKeys(c);
    }
    if (utils::Error err = mergeObject(top, t, k, v, merged)) return err;
    if (merged) return Push(c, a, top.depth);
    ValueRef m;
    if (v.empty()) {
      m = Member(c, k, KindObject);
    } else if (v.front() == '&') {
      const std::string_view name = NameOf(v);
      const size_t space = v.find(' ');
      const std::string_view after = space == std::string_view::npos ? std::string_view() : v.substr(space + 1);
      if (!after.empty()) {
        m = Member(c, k, KindString);
        if (utils::Error err = parseStringValue(m.get(), depth, after, false)) return err;
      } else {
        m = Member(c, k, KindObject);
      }
      SetAnchor(name, m.get(), depth);
    } else if (v.front() == '*') {
      if (const Anchor* anchor = FindAnchor(NameOf(v))) {
        if (utils::Error err = BookCopy(anchor->node, depth)) return err;
        m = anchor->node->clone(fparentCache);
        c->SetKeyValue(k, m.get());
      } else {
        m = Member(c, k, KindString);
        m->SetString(v);
      }
    } else {
      m = Member(c, k, KindString);
      if (utils::Error err = parseStringValue(m.get(), depth, v, true)) return err;
    }
    return Push(m.get(), a, depth);
  }
  if (k.empty() || !kv.found || c->Type() != KindObject) return Invalid(t);
  if (v.empty()) return Push(Member(c, k, KindObject).get(), a, depth);
  if (utils::Error err = mergeObject(top, t, k, v, merged)) return err;
  if (merged) return Push(c, a, top.depth);
  ValueRef m = Member(c, k, KindString);
  if (utils::Error err = parseStringValue(m.get(), depth, v, true)) return err;
  return Push(m.get(), a, depth);
}

utils::Error yamlParser::parseArray(std::string_view t, int64_t a) {
  if (!t.empty() && t.front() != ' ' && a <= lastSpaceCount) return Invalid(t);
  const std::string_view s = Trim(t);
  const yamlNode top = fParsingValues.back();
  QjValue* c = top.v;
  if (c->Type() == KindObject) c->Reset(KindArray);
  if (c->Type() != KindArray) {
    // An item under a scalar continues its text.
    if (!s.empty()) c->SetString(c->String() + " " + std::string(s));
    return {};
  }
  const int depth = top.depth + 1;
  ValueRef e = c->SetIndexCached(-1, s.empty() ? KindArray : KindString, fparentCache);
  if (utils::Error err = Push(e.get(), a, depth)) return err;
  if (s.empty()) return {};
  const SplitKv kv = splitKv(s);
  if (!kv.found) return parseStringValue(e.get(), depth, s, true);
  if (kv.k.empty()) return Invalid(t);
  // "- key: value" starts a mapping in the item; its next lines count two columns deeper.
  e->Reset(KindObject);
  MarkPlainKeys(e.get());
  fParsingValues.back().isMapArrayNode = true;
  ifFirstObjEle = true;
  ValueRef m = Member(e.get(), kv.k, kv.v.empty() ? KindNull : KindString);
  if (!kv.v.empty()) {
    if (utils::Error err = parseStringValue(m.get(), depth + 1, kv.v, true)) return err;
  }
  return Push(m.get(), a, depth + 1, true);
}

utils::Error yamlParser::mergeObject(const yamlNode& c, std::string_view t, std::string_view k, std::string_view v,
                                     bool& merged) {
  merged = false;
  if (k != "<<") return {};
  if (v.empty()) return Invalid(t);
  if (v.front() != '*') return {};
  const std::string_view name = NameOf(v);
  const Anchor* anchor = name.empty() ? nullptr : FindAnchor(name);
  if (anchor == nullptr || anchor->node->Type() != KindObject) return {};
  for (const strkv& m : anchor->node->Members()) {
    if (m.V == nullptr) continue;
    if (utils::Error err = BookCopy(m.V, c.depth + 1)) return err;
  }
  c.v->AddFrom(anchor->node, fparentCache);
  merged = true;
  return {};
}

utils::Error yamlParser::parseStringValue(QjValue* n, int depth, std::string_view v, bool anchors) {
  if (v == "true" || v == "false") {
    n->Reset(v == "true" ? KindTrue : KindFalse);
    return {};
  }
  if (utils::Result<double> d = QjCommonLib::ParseFloat(v); d.err.Ok()) {
    n->SetDouble(d.value);
    return {};
  }
  const bool flow = (v.front() == '{' && v.back() == '}') || (v.front() == '[' && v.back() == ']');
  if (flow) return {};  // flow collections are not read
  if (v.front() == '&') {
    if (!anchors) {
      n->SetString(v);
      return {};
    }
    SetAnchor(NameOf(v), n, depth);
    const size_t space = v.find(' ');
    const std::string_view after = space == std::string_view::npos ? std::string_view() : Trim(v.substr(space + 1));
    if (!after.empty()) return parseStringValue(n, depth, after, false);
    n->SetString("");
    return {};
  }
  if (v.front() == '*') {
    if (const Anchor* anchor = FindAnchor(NameOf(v))) {
      if (anchor->node == n) return {};  // an alias of itself copies nothing
      if (utils::Error err = BookCopy(anchor->node, depth)) return err;
      n->CopyFrom(anchor->node, fparentCache);
      MarkPlainKeys(n);
      return {};
    }
  }
  n->SetString(v);
  return {};
}

void yamlParser::Free() {
  parseData = {};
  root = nullptr;
  fparentCache = nullptr;
  fParsingValues.clear();
  useageValues.clear();
  copied_ = 0;
}

struct ParserPool {
  std::mutex mu;
  std::vector<std::unique_ptr<yamlParser>> free;
};

ParserPool& Pool() {
  static utils::NoDestructor<ParserPool> pool;
  return *pool;
}

std::unique_ptr<yamlParser> newyamParser() {
  ParserPool& p = Pool();
  {
    std::lock_guard lock(p.mu);
    if (!p.free.empty()) {
      std::unique_ptr<yamlParser> y = std::move(p.free.back());
      p.free.pop_back();
      return y;
    }
  }
  return std::make_unique<yamlParser>();
}

void freeyamlParser(std::unique_ptr<yamlParser> y) {
  y->Free();
  ParserPool& p = Pool();
  std::lock_guard lock(p.mu);
  if (p.free.size() < kPooledParsers) p.free.push_back(std::move(y));
}

}  // namespace

utils::Error QjValue::LoadFromYaml(std::string_view text) {
  if (IsShared()) {  // the shared nodes never change; the text is still checked
    ValueRef scratch = NodeFrom(nullptr, KindObject);
    return scratch->LoadFromYaml(text);
  }
  Clear();
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  text.remove_prefix(first);
  Reset(text.front() == '-' ? KindArray : KindObject);
  MarkPlainKeys(this);
  std::unique_ptr<yamlParser> parser = newyamParser();
  utils::Error err = parser->Parse(text, this, cache_);
  freeyamlParser(std::move(parser));
  return err;
}

}  // namespace qjsvalue
