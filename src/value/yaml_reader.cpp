// Reading the YAML subset into the value tree, one line at a time, with a stack of the open block
// collections (the reader keeps its own stack, so nesting never costs thread stack).
#include "value/yaml_reader.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/variant/sprintf.h"
#include "value/member_index.h"
#include "value/plain_keys.h"
#include "value/value_cache.h"
#include "value/yaml_scalars.h"

namespace qjsvalue {
namespace {

constexpr char kDepthError[] = "Yaml嵌套层数超过512";
constexpr char kAliasError[] = "Yaml别名展开超过100000个节点";

utils::Error Invalid(std::string_view text) { return utils::Error::New(utils::Sprintf("无效的Yaml格式：%s", text)); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Empty, or only a comment.
bool NoValue(std::string_view v) { return v.empty() || v.front() == '#'; }

// A plain scalar ends before a comment: a # after a blank.
std::string_view CutComment(std::string_view s) {
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i] == '#' && IsBlank(s[i - 1])) return TrimRight(s.substr(0, i));
  return s;
}

// A colon followed by a blank or ending the text: a mapping, which a plain scalar cannot hold.
bool HasMappingIndicator(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == ':' && (i + 1 == s.size() || IsBlank(s[i + 1]))) return true;
  return false;
}

bool IsSequenceEntry(std::string_view t) { return !t.empty() && t[0] == '-' && (t.size() == 1 || IsBlank(t[1])); }

// Characters that begin no plain scalar or plain key of the subset (flow collections, block
// scalars, tags, complex keys, reserved indicators).
bool BeginsUnread(std::string_view s) {
  if (s[0] == '?') return s.size() == 1 || IsBlank(s[1]);  // "? key": a complex key
  return std::string_view("[]{},!|>%@`").find(s[0]) != std::string_view::npos;
}

struct KeyLine {
  bool found = false;
  std::string_view key;  // into the line, or into the reader's key buffer for a quoted key
  std::string_view value;
};

struct Open {
  Open(ValueRef n, int64_t col, bool is_map, bool key_column)
      : node(std::move(n)), column(col), map(is_map), at_key_column(key_column) {}

  ValueRef node;
  int64_t column;  // of its entries
  bool map;
  bool at_key_column;  // a sequence standing at the column of the key it belongs to
  MemberIndex keys;
  QjValue* slot = nullptr;    // the last entry's value when its line gave none
  QjValue* scalar = nullptr;  // the last entry's plain scalar, which deeper lines may go on with
  std::string text;           // that scalar's text so far
};

class YamlReader {
 public:
  YamlReader(QjValue* root) : root_(root), arena_(root->HomeCache()) {}

  utils::Error Read(std::string_view text);

 private:
  utils::Error Line(int64_t column, std::string_view t);
  utils::Error Entry(int64_t column, std::string_view t);
  // Makes the collection the entry at column belongs to the top of the stack.
  utils::Error Place(int64_t column, bool map, std::string_view t);
  utils::Error OpenOn(QjValue* node, int64_t column, bool map, bool at_key_column = false);
  utils::Error Value(Open& c, QjValue* node, std::string_view v, std::string_view t);
  utils::Error Merge(Open& c, std::string_view v, std::string_view t);
  utils::Error SplitKey(std::string_view t, KeyLine& kv);
  utils::Error BookCopy(QjValue* source);
  QjValue* Alias(std::string_view v, std::string_view t, utils::Error& err);
  ValueRef NewNode(ValueType kind) {
    ValueRef n = NodeFrom(arena_, kind);
    MarkPlainKeys(n.get());
    return n;
  }
  static void SetPlain(QjValue* n, std::string_view text);
  // A quoted value that goes on over further lines: they are folded into it until it closes.
  utils::Error QuotedLine(std::string_view line);
  utils::Error EndQuoted(std::string_view rest, std::string_view t);
  void NoteEscapedBreak();

  struct PendingQuote {
    QjValue* node = nullptr;  // null: none
    char quote = 0;
    std::string raw;         // the scalar so far, opening quote first, lines folded
    std::string first_line;  // for the error when it never closes
    size_t breaks = 0;       // empty lines since the last text
    bool escaped_break = false;  // a double-quoted line ended in an escaping backslash
  };
  PendingQuote pending_;

  QjValue* root_;
  ValueCache* arena_;
  std::vector<Open> stack_;
  std::unordered_map<std::string, ValueRef> anchors_;
  std::string key_;      // a quoted key, decoded
  std::string quoted_;   // a quoted value, decoded
  size_t copied_ = 0;    // nodes copied by aliases and merges
  size_t blank_lines_ = 0;
  bool started_ = false;  // the document's first line was read
  bool ended_ = false;    // "..." or a whole flow document was read
};

utils::Error YamlReader::Read(std::string_view text) {
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (pending_.node != nullptr) {
      if (utils::Error err = QuotedLine(line)) return err;
      continue;
    }
    const size_t spaces = std::min(line.find_first_not_of(' '), line.size());
    line.remove_prefix(spaces);
    const std::string_view t = TrimRight(line);
    if (t.empty() || (t[0] == '\t' && NoValue(TrimLeft(t)))) {
      ++blank_lines_;
      continue;
    }
    if (t[0] == '#') continue;
    if (t[0] == '\t') return Invalid(t);  // a tab does not indent
    if (ended_) return Invalid(t);         // a second document
    if (spaces == 0 && (t == "---" || t.starts_with("--- ") || t == "..." || t[0] == '%')) {
      if (t == "---" && !started_) continue;
      if (t == "..." && started_) {
        ended_ = true;
        continue;
      }
      return Invalid(t);
    }
    if (utils::Error err = Line(static_cast<int64_t>(spaces), t)) return err;
    blank_lines_ = 0;
  }
  if (pending_.node != nullptr) return Invalid(pending_.first_line);  // a quote that never closes
  return {};
}

utils::Error YamlReader::QuotedLine(std::string_view line) {
  const std::string_view content = TrimLeft(TrimRight(line));
  if (content.empty()) {
    ++pending_.breaks;  // an empty line folds into a line break
    return {};
  }
  if (!pending_.escaped_break) {
    if (pending_.breaks > 0) pending_.raw.append(pending_.breaks, '\n');
    else pending_.raw += ' ';
  }
  pending_.breaks = 0;
  pending_.escaped_break = false;
  const size_t close = yaml::ClosingQuote(content, pending_.quote, 0);
  if (close == std::string_view::npos) {
    pending_.raw += content;
    NoteEscapedBreak();
    return {};
  }
  pending_.raw += content.substr(0, close + 1);
  return EndQuoted(content.substr(close + 1), content);
}

void YamlReader::NoteEscapedBreak() {
  if (pending_.quote != '"') return;
  const size_t last = pending_.raw.find_last_not_of('\\');
  if ((pending_.raw.size() - 1 - last) % 2 == 1) {  // an odd run of backslashes escapes the break
    pending_.raw.pop_back();
    pending_.escaped_break = true;
  }
}

utils::Error YamlReader::EndQuoted(std::string_view rest, std::string_view t) {
  QjValue* node = std::exchange(pending_.node, nullptr);
  if (!rest.empty() && !(IsBlank(rest[0]) && NoValue(TrimLeft(rest)))) return Invalid(t);
  size_t end = 0;
  if (!yaml::DecodeQuoted(pending_.raw, quoted_, end)) return Invalid(t);
  node->Reset(KindString);
  node->SetText(quoted_);
  return {};
}

utils::Error YamlReader::Line(int64_t column, std::string_view t) {
  if (!started_ && (t == "[]" || t == "{}")) {  // the whole document as an empty flow collection
    root_->Reset(t == "[]" ? KindArray : KindObject);
    MarkPlainKeys(root_);
    started_ = ended_ = true;
    return {};
  }
  if (!stack_.empty()) {
    Open& top = stack_.back();
    if (top.scalar != nullptr && column > top.column) {
      // A deeper line goes on with the plain scalar above it.
      const std::string_view more = CutComment(t);
      if (HasMappingIndicator(more)) return Invalid(t);
      top.text.append(blank_lines_ > 0 ? blank_lines_ : 1, blank_lines_ > 0 ? '\n' : ' ');
      top.text += more;
      SetPlain(top.scalar, top.text);
      return {};
    }
  }
  return Entry(column, t);
}

utils::Error YamlReader::Entry(int64_t column, std::string_view t) {
  for (;;) {
    const bool seq = IsSequenceEntry(t);
    KeyLine kv;
    if (!seq) {
      if (utils::Error err = SplitKey(t, kv)) return err;
      if (!kv.found) return Invalid(t);  // a scalar where an entry belongs
    }
    if (utils::Error err = Place(column, !seq, t)) return err;
    Open& c = stack_.back();
    c.slot = nullptr;
    c.scalar = nullptr;
    if (!seq) {
      if (kv.key.empty()) return Invalid(t);
      if (kv.key == "<<") return Merge(c, kv.value, t);
      ValueRef m = NewNode(KindNull);
      const int i = c.keys.Find(*c.node, kv.key);
      if (i >= 0) c.node->SetMemberValue(static_cast<size_t>(i), m.get());
      else c.node->AppendMember(kv.key, m.get());
      if (IsSequenceEntry(kv.value)) return Invalid(t);  // no block sequence on a key's line
      return Value(c, m.get(), kv.value, t);
    }
    const std::string_view after = t.substr(1);
    const std::string_view item = TrimLeft(after);
    const int64_t item_column = column + 1 + static_cast<int64_t>(after.size() - item.size());
    ValueRef e = NewNode(KindNull);
    c.node->AppendElement(e.get());
    KeyLine inner;
    const bool nested_seq = IsSequenceEntry(item);
    if (!nested_seq && !NoValue(item)) {
      if (utils::Error err = SplitKey(item, inner)) return err;
    }
    if (!nested_seq && !inner.found) return Value(c, e.get(), item, t);
    // The item opens a collection on its own line: "- - a", "- name: x".
    if (utils::Error err = OpenOn(e.get(), item_column, !nested_seq)) return err;
    column = item_column;
    t = item;
  }
}

utils::Error YamlReader::Place(int64_t column, bool map, std::string_view t) {
  if (stack_.empty()) {
    if (started_) return Invalid(t);  // shallower than the document's first line
    started_ = true;
    if (root_->Type() != (map ? KindObject : KindArray)) root_->Reset(map ? KindObject : KindArray);
    MarkPlainKeys(root_);
    stack_.emplace_back(ValueRef(root_), column, map, false);
    return {};
  }
  while (stack_.size() > 1 && stack_.back().column > column) stack_.pop_back();
  Open& top = stack_.back();
  if (top.column > column) return Invalid(t);
  if (top.column < column) {
    // Deeper: the entry opens a collection in the value the last entry left empty.
    if (top.slot == nullptr) return Invalid(t);
    return OpenOn(top.slot, column, map);
  }
  if (top.map == map) return {};
  if (top.at_key_column && map) {  // the sequence under a key ends at the next key
    stack_.pop_back();
    return Place(column, map, t);
  }
  if (top.map && top.slot != nullptr) return OpenOn(top.slot, column, false, true);  // "key:" then "- a"
  return Invalid(t);
}

utils::Error YamlReader::OpenOn(QjValue* node, int64_t column, bool map, bool at_key_column) {
  if (stack_.size() >= static_cast<size_t>(kMaxYamlDepth)) return utils::Error::New(kDepthError);
  stack_.back().slot = nullptr;
  node->Reset(map ? KindObject : KindArray);
  MarkPlainKeys(node);
  stack_.emplace_back(ValueRef(node), column, map, at_key_column);
  return {};
}

utils::Error YamlReader::Value(Open& c, QjValue* node, std::string_view v, std::string_view t) {
  if (!v.empty() && v[0] == '&') {
    const std::string_view name = v.substr(1, v.find_first_of(" \t") - 1);
    if (name.empty()) return Invalid(t);
    anchors_[std::string(name)] = ValueRef(node);
    v = TrimLeft(v.substr(1 + name.size()));
    if (!v.empty() && v[0] == '*') return Invalid(t);  // an anchor on an alias
  }
  if (NoValue(v)) {
    c.slot = node;  // null unless deeper lines give it a collection
    return {};
  }
  if (v[0] == '*') {
    utils::Error err;
    QjValue* source = Alias(v, t, err);
    if (source == nullptr) return err;
    node->CopyFrom(source, arena_);
    MarkPlainKeys(node);
    return {};
  }
  if (v[0] == '\'' || v[0] == '"') {
    pending_ = PendingQuote{node, v[0], {}, std::string(t), 0, false};
    const size_t close = yaml::ClosingQuote(v, v[0], 1);
    if (close == std::string_view::npos) {  // the scalar goes on over the next lines
      pending_.raw.assign(v);
      NoteEscapedBreak();
      return {};
    }
    pending_.raw.assign(v.substr(0, close + 1));
    return EndQuoted(v.substr(close + 1), t);
  }
  if (v == "[]" || v == "{}") {
    node->Reset(v == "[]" ? KindArray : KindObject);
    MarkPlainKeys(node);
    return {};
  }
  const std::string_view plain = CutComment(v);
  if (BeginsUnread(plain) || IsSequenceEntry(plain) || HasMappingIndicator(plain)) return Invalid(t);
  SetPlain(node, plain);
  c.scalar = node;
  c.text.assign(plain);
  return {};
}

void YamlReader::SetPlain(QjValue* n, std::string_view text) {
  const yaml::Resolved r = yaml::ResolvePlain(text);
  switch (r.kind) {
    case yaml::PlainKind::kNull: n->Reset(KindNull); return;
    case yaml::PlainKind::kTrue: n->Reset(KindTrue); return;
    case yaml::PlainKind::kFalse: n->Reset(KindFalse); return;
    case yaml::PlainKind::kNumber:
      n->Reset(KindDouble);
      n->SetDoubleV(r.number);
      return;
    case yaml::PlainKind::kInteger:
      n->Reset(KindInt);
      n->SetInt64V(r.integer);
      return;
    case yaml::PlainKind::kText:
      n->Reset(KindString);
      n->SetText(text);
      return;
  }
}

QjValue* YamlReader::Alias(std::string_view v, std::string_view t, utils::Error& err) {
  const std::string_view name = v.substr(1, v.find_first_of(" \t") - 1);
  const auto it = name.empty() || !NoValue(TrimLeft(v.substr(1 + name.size()))) ? anchors_.end()
                                                                                 : anchors_.find(std::string(name));
  if (it == anchors_.end()) {
    err = Invalid(t);
    return nullptr;
  }
  QjValue* source = it->second.get();
  // A collection still being read would be copied half read, and could hold the copy itself.
  for (const Open& o : stack_) {
    if (o.node.get() == source) {
      err = Invalid(t);
      return nullptr;
    }
  }
  err = BookCopy(source);
  return err ? nullptr : source;
}

utils::Error YamlReader::Merge(Open& c, std::string_view v, std::string_view t) {
  if (NoValue(v) || v[0] != '*') return Invalid(t);
  utils::Error err;
  QjValue* source = Alias(v, t, err);
  if (source == nullptr) return err;
  if (source->Type() != KindObject) return Invalid(t);
  c.node->AddFrom(source, arena_);
  return {};
}

utils::Error YamlReader::SplitKey(std::string_view t, KeyLine& kv) {
  kv = KeyLine{};
  std::string_view after;
  if (t[0] == '\'' || t[0] == '"') {
    size_t end = 0;
    if (!yaml::DecodeQuoted(t, key_, end)) return Invalid(t);
    after = TrimLeft(t.substr(end));
    if (after.empty() || after[0] != ':' || (after.size() > 1 && !IsBlank(after[1]))) return {};  // a quoted scalar
    kv.key = key_;
    after.remove_prefix(1);
  } else {
    if (BeginsUnread(t) || t[0] == '&' || t[0] == '*') return {};  // no key of the subset
    size_t colon = std::string_view::npos;
    for (size_t i = 0; i < t.size() && colon == std::string_view::npos; ++i) {
      if (t[i] == '#' && i > 0 && IsBlank(t[i - 1])) break;  // a comment: no key on this line
      if (t[i] == ':' && (i + 1 == t.size() || IsBlank(t[i + 1]))) colon = i;
    }
    if (colon == std::string_view::npos) return {};
    kv.key = TrimRight(t.substr(0, colon));
    after = t.substr(colon + 1);
  }
  kv.found = true;
  kv.value = TrimLeft(after);
  if (NoValue(kv.value)) kv.value = {};
  return {};
}

utils::Error YamlReader::BookCopy(QjValue* source) {
  // Walks the source without recursion, stopping as soon as a limit is passed.
  const int depth = static_cast<int>(stack_.size());
  std::vector<std::pair<QjValue*, int>> todo{{source, depth}};
  while (!todo.empty()) {
    auto [n, d] = todo.back();
    todo.pop_back();
    if (++copied_ > kMaxYamlAliasNodes) return utils::Error::New(kAliasError);
    if (d > kMaxYamlDepth) return utils::Error::New(kDepthError);
    for (const strkv& m : n->Members())
      if (m.V != nullptr) todo.emplace_back(m.V, d + 1);
    for (QjValue* e : n->Elements())
      if (e != nullptr) todo.emplace_back(e, d + 1);
  }
  return {};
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
  Reset(text[first] == '-' ? KindArray : KindObject);
  MarkPlainKeys(this);
  return YamlReader(this).Read(text);
}

}  // namespace qjsvalue
