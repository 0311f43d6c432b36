#include "value/json_reader.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/text/secret_text.h"
#include "foundation/variant/sprintf.h"
#include "value/file_bytes.h"
#include "value/number_parse.h"
#include "value/ole_date.h"

namespace qjsvalue {
namespace {

constexpr size_t kWindow = 32;
constexpr char kPlainError[] = "无效的Json格式";
constexpr char kDepthError[] = "Json嵌套层数超过512";

constexpr std::array<uint8_t, 256> MakeTable(const char* chars) {
  std::array<uint8_t, 256> t{};
  for (const char* c = chars; *c; ++c) t[static_cast<unsigned char>(*c)] = 1;
  return t;
}
constexpr std::array<uint8_t, 256> kBlank = MakeTable(" \t\r\n");
constexpr std::array<uint8_t, 256> kNumberByte = MakeTable("0123456789.+-eE");

bool EqualFold3(const char* p, const char* word) {
  for (int i = 0; i < 3; ++i)
    if ((p[i] | 0x20) != word[i]) return false;
  return true;
}

}  // namespace

// What went wrong and which part of the input the message shows (a member of JsonBuilder, which
// the node class befriends, so not of the file's unnamed namespace).
struct JsonReadFailure {
  enum Kind : uint8_t { kNone, kTyped, kPlain, kDepth } kind = kNone;
  JsonErrType type = 0;
  // The whole input and where the message's window starts in it (npos: no window). The input
  // is masked as a whole before the window is cut from it: the window often starts right after
  // a member's name, or inside its value, where the name that makes it a secret is not seen.
  std::string_view input;
  size_t window = std::string_view::npos;
  const char* at = nullptr;  // where the reader stopped
};

std::string_view JsonErrTypeText(JsonErrType type) {
  switch (type) {
    case 0: return "缺少对象的结束返回符}";
    case 1: return "缺少数组结构的结束返回符]";
    case 2: return "缺少键值开始的\"";
    case 3: return "缺少键值结束的\"";
    case 4: return "缺少字符串开始\"";
    case 5: return "缺少字符串结束\"";
    case 6: return "缺少键值分隔符：";
    case 7: return "缺少值分隔符,";
    default: return "未知的错误";
  }
}

std::string ErrorParseJson::Error() const {
  return utils::Sprintf("解析在数据%s处发生错误：%s", parseB, JsonErrTypeText(Type));
}

// Builds the nodes of one JSON value. Containers are read without recursion: an explicit stack
// of open containers, whose members and elements collect in scratch lists and are copied into
// arena memory of the exact size when the container closes.
class JsonBuilder {
 public:
  JsonBuilder(ValueCache* cache, std::string_view input, bool copy_texts)
      : cache_(cache), begin_(input.data()), end_(input.data() + input.size()), copy_texts_(copy_texts) {}

  // Reads the value at p (blanks already skipped). With a target, the outermost value is read
  // into it; after a failure the target keeps the members or elements read before it.
  bool Read(const char* p, QjValue* target, QjValue*& result, const char*& after);

  const JsonReadFailure& failure() const { return fail_; }
  // The byte offset in the input where the reader stopped.
  int64_t FailureOffset() const { return fail_.at == nullptr ? 0 : fail_.at - begin_; }

  struct Skipped {
    const char* at;
    size_t count;
  };
  // Blanks: the count the errors record is 0 when nothing or only blanks were skipped, else the
  // number skipped less one (so the window starts at the last blank).
  Skipped Skip(const char* p) const {
    if (p != end_ && !kBlank[static_cast<unsigned char>(*p)]) return {p, 0};  // most often
    const char* q = p;
    while (q != end_ && kBlank[static_cast<unsigned char>(*q)]) ++q;
    return {q, (q == p || q == end_) ? 0 : static_cast<size_t>(q - p - 1)};
  }
  // A typed failure found at at, whose message shows the input from rec + pos.
  bool Fail(JsonErrType type, const char* rec, size_t pos, const char* at) {
    const size_t window = rec ? static_cast<size_t>(rec - begin_) + pos : std::string_view::npos;
    fail_ = JsonReadFailure{JsonReadFailure::kTyped, type, {begin_, static_cast<size_t>(end_ - begin_)}, window, at};
    return false;
  }

 private:
  struct Frame {
    QjValue* node;
    size_t first;  // its first entry in members_ or elems_
    std::string_view key;  // objects: the key of the member being read
  };

  bool FailPlain(const char* at) {
    fail_.kind = JsonReadFailure::kPlain;
    fail_.at = at;
    return false;
  }
  QjValue* Node(ValueType kind, QjValue* target) {
    if (target == nullptr) return cache_->getValue(kind, 1);  // its list entry is made below, uncounted
    target->Reset(kind);
    return target;
  }
  QjValue* Literal(ValueType kind, QjValue* target) {
    if (target == nullptr) return SharedNodeOf(kind);
    target->Reset(kind);
    return target;
  }
  // A text of the input as the tree keeps it: the input's own bytes where the arena keeps them
  // (a buffer handed over, or the copy of the input's rest made for number texts), else a copy.
  std::string_view Text(const char* p, size_t n) {
    if (!copy_texts_) return {p, n};
    if (tail_copy_ != nullptr && p >= tail_from_) return {tail_copy_ + (p - tail_from_), n};
    return cache_->CopyText({p, n});
  }
  // Copies the input from p to its end into the arena once; the texts from there on refer into
  // the copy.
  void CopyRest(const char* p) {
    const size_t rest = static_cast<size_t>(end_ - p);
    tail_copy_ = static_cast<const char*>(std::memcpy(cache_->Alloc(rest, 1), p, rest));
    tail_from_ = p;
  }
  // The end of a string whose content starts at p: the first quote not escaped by a backslash.
  const char* StringEnd(const char* p) const;
  bool Scalar(const char*& p, QjValue* target, QjValue*& v);
  // A number at p: the common tokens on the reader's fast path, inline; OtherNumber the rest
  // (literal infinities and NaN, long or unusual tokens), with the strict readers.
  [[gnu::always_inline]] inline bool Number(const char*& p, QjValue* target, QjValue*& v);
  [[gnu::noinline]] bool OtherNumber(const char*& p, QjValue* target, QjValue*& v);
  // Sets a fresh double node read from token, keeping the token's text where the double may not
  // keep its number (short_kept false). Where a text costs no copy (a buffer handed over, or once
  // the input's rest is copied) it is kept without asking, and NumberText decides when it is
  // read; before that only the text of a number the double does not keep, whose copy is the copy
  // of the input's rest. A document of many such numbers (coordinates of 17 digits) thus costs
  // one copy of its input and the decision only where a text is read.
  void SetDouble(QjValue* v, const char* token, const char* token_end, double d, bool short_kept) {
    v->simple_ = std::bit_cast<uint64_t>(d);
    if (short_kept) return;
    const auto size = static_cast<uint32_t>(token_end - token);
    if (tail_copy_ != nullptr) {  // the texts from tail_from_ on are in the copy
      v->data_ = const_cast<char*>(tail_copy_ + (token - tail_from_));  // a fresh node: nothing to release
      v->size_ = size;
    } else if (!copy_texts_) {
      v->data_ = const_cast<char*>(token);
      v->size_ = size;
    } else if (!QjCommonLib::DoubleKeepsNumber({token, size}, d)) {
      CopyRest(token);
      v->data_ = const_cast<char*>(tail_copy_);
      v->size_ = size;
    }
  }
  template <class Entry>
  [[gnu::always_inline]] inline void* Keep(std::vector<Entry>& list, size_t first);
  [[gnu::always_inline]] inline void Close(const Frame& f);
  void KeepReadSoFar();

  ValueCache* cache_;
  const char* begin_;
  const char* end_;
  bool copy_texts_;
  const char* tail_from_ = nullptr;  // where the input's copy starts, in the input
  const char* tail_copy_ = nullptr;  // the copy, in the arena
  JsonReadFailure fail_;
  std::vector<Frame> stack_;
  std::vector<strkv> members_;
  std::vector<QjValue*> elems_;
};

const char* JsonBuilder::StringEnd(const char* p) const {
  const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end_ - p)));
  if (quote == nullptr) return nullptr;
  if (std::memchr(p, '\\', static_cast<size_t>(quote - p)) == nullptr) return quote;
  for (const char* q = p; q < end_; ++q) {
    if (*q == '\\') ++q;
    else if (*q == '"') return q;
  }
  return nullptr;
}

inline bool JsonBuilder::Number(const char*& p, QjValue* target, QjValue*& v) {
  QjCommonLib::JsonNumber n{};
  if (!QjCommonLib::ReadJsonNumber(p, end_, n)) [[unlikely]]
    return OtherNumber(p, target, v);
  v = Node(n.integer ? KindInt : KindDouble, target);
  if (n.integer) v->simple_ = static_cast<uint64_t>(n.i);
  else SetDouble(v, p, n.end, n.d, n.short_kept);
  p = n.end;
  return true;
}

bool JsonBuilder::OtherNumber(const char*& p, QjValue* target, QjValue*& v) {
  const char* q = p;
  while (q != end_ && kNumberByte[static_cast<unsigned char>(*q)]) ++q;
  const std::string_view token(p, static_cast<size_t>(q - p));
  if (token.empty() || token == "+" || token == "-") {
    if (end_ - q < 3) return FailPlain(p);
    if (EqualFold3(q, "inf") && token == "-") {
      // The Inf node has no sign: a negative infinity is a double, not +Inf.
      v = Node(KindDouble, target);
      v->SetDoubleV(-std::numeric_limits<double>::infinity());
    } else if (EqualFold3(q, "inf")) {
      v = Literal(KindInf, target);
    } else if (EqualFold3(q, "nan")) {
      v = Literal(KindNaN, target);
    } else {
      return FailPlain(p);
    }
    p = q + 3;
    return true;
  }
  int64_t i = 0;
  double d = 0;
  if (token.find('.') == std::string_view::npos && QjCommonLib::TryParseInt64(token, i)) {
    v = Node(KindInt, target);
    v->SetInt64V(i);
  } else if (QjCommonLib::TryParseFloat(token, d)) {
    // Decimals, exponents and integers beyond 64 bits are doubles: never cut to 32 bits or 0.
    v = Node(KindDouble, target);
    SetDouble(v, token.data(), token.data() + token.size(), d, false);
  } else {
    return FailPlain(p);  // a token of number bytes that is no number
  }
  p = q;
  return true;
}

bool JsonBuilder::Scalar(const char*& p, QjValue* target, QjValue*& v) {
  const size_t left = static_cast<size_t>(end_ - p);
  switch (*p) {
    case '"': {
      const char* close = StringEnd(p + 1);
      if (close == nullptr) return Fail(5, nullptr, 0, p);
      const std::string_view raw(p + 1, static_cast<size_t>(close - p - 1));
      // Only texts that begin like a date text are given to the date reader.
      const bool maybe_date = raw.size() >= 5 && (raw[0] == 'D' || raw[0] == '/');
      QjCommonLib::TDateTime date = 0;
      if (maybe_date && QjCommonLib::TryParseJsonTime(raw, date)) {
        v = Node(KindDateTime, target);
        v->SetDoubleV(date);
      } else {
        v = Node(KindRawString, target);
        const std::string_view text = Text(raw.data(), raw.size());
        v->SetArenaText(text.data(), text.size());
      }
      p = close + 1;
      return true;
    }
    case 't':
      if (left < 4 || std::memcmp(p, "true", 4) != 0) return FailPlain(p);
      v = Literal(KindTrue, target);
      p += 4;
      return true;
    case 'f':
      if (left < 5 || std::memcmp(p, "false", 5) != 0) return FailPlain(p);
      v = Literal(KindFalse, target);
      p += 5;
      return true;
    case 'n':
      if (left >= 4 && std::memcmp(p, "null", 4) == 0) {
        v = Literal(KindNull, target);
        p += 4;
      } else if (left >= 3 && std::memcmp(p, "nan", 3) == 0) {
        v = Literal(KindNaN, target);
        p += 3;
      } else {
        return FailPlain(p);
      }
      return true;
    default:
      return Number(p, target, v);
  }
}

// The entries of a closing container, from first on, moved into arena memory of their size.
template <class Entry>
inline void* JsonBuilder::Keep(std::vector<Entry>& list, size_t first) {
  const size_t n = list.size() - first;
  if (n == 0) return nullptr;
  auto* mem = static_cast<Entry*>(cache_->Alloc(n * sizeof(Entry), alignof(Entry)));
  const Entry* from = list.data() + first;
  if (n <= 4) {  // most containers are small: a call to memcpy would cost more than the copy
    for (size_t i = 0; i < n; ++i) mem[i] = from[i];
  } else {
    std::memcpy(mem, from, n * sizeof(Entry));
  }
  list.resize(first);
  return mem;
}

inline void JsonBuilder::Close(const Frame& f) {
  const bool object = f.node->Type() == KindObject;
  const size_t n = (object ? members_.size() : elems_.size()) - f.first;
  f.node->SetArenaList(object ? Keep(members_, f.first) : Keep(elems_, f.first), n);
}

void JsonBuilder::KeepReadSoFar() {
  // The outermost container keeps its complete entries; those of inner containers are dropped.
  const Frame& outer = stack_.front();
  const bool object = outer.node->Type() == KindObject;
  size_t limit = object ? members_.size() : elems_.size();
  for (size_t i = 1; i < stack_.size(); ++i) {
    if ((stack_[i].node->Type() == KindObject) == object) {
      limit = stack_[i].first;
      break;
    }
  }
  if (object) members_.resize(limit);
  else elems_.resize(limit);
  Close(outer);
}

bool JsonBuilder::Read(const char* p, QjValue* target, QjValue*& result, const char*& after) {
  enum class Step : uint8_t { kValue, kKey, kAfterValue };
  Step step = Step::kValue;
  QjValue* v = nullptr;
  bool ok = true;
  while (ok) {
    switch (step) {
      case Step::kValue: {
        if (p == end_) {
          ok = Fail(0, p, 0, p);
          break;
        }
        QjValue* into = stack_.empty() ? target : nullptr;
        const char open = *p;
        if (open != '{' && open != '[') {
          const bool number = open == '-' || (open >= '0' && open <= '9');  // most scalars: straight there
          ok = number ? Number(p, into, v) : Scalar(p, into, v);
          step = Step::kAfterValue;
          break;
        }
        if (stack_.size() >= static_cast<size_t>(kMaxJsonDepth)) {
          fail_.kind = JsonReadFailure::kDepth;
          fail_.at = p;
          ok = false;
          break;
        }
        const bool object = open == '{';
        const char* in = p + 1;
        const Skipped s = Skip(in);
        if (s.at == end_) {
          ok = Fail(object ? 0 : 1, in, s.count, s.at);
          break;
        }
        v = Node(object ? KindObject : KindArray, into);
        if (*s.at == (object ? '}' : ']')) {
          v->SetArenaList(nullptr, 0);
          p = s.at + 1;
          step = Step::kAfterValue;
          break;
        }
        stack_.push_back(Frame{v, object ? members_.size() : elems_.size(), {}});
        p = s.at;
        step = object ? Step::kKey : Step::kValue;
        break;
      }
      case Step::kKey: {
        const Skipped s = Skip(p);
        if (s.at == end_ || *s.at != '"') {
          ok = Fail(2, p, s.count, s.at);
          break;
        }
        const char* close = StringEnd(s.at + 1);
        if (close == nullptr) {
          ok = Fail(3, nullptr, 0, s.at);
          break;
        }
        stack_.back().key = Text(s.at + 1, static_cast<size_t>(close - s.at - 1));
        const char* a = close + 1;
        const Skipped c = Skip(a);
        if (c.at == end_ || *c.at != ':') {
          ok = Fail(6, a, c.count, c.at);
          break;
        }
        p = Skip(c.at + 1).at;
        step = Step::kValue;
        break;
      }
      case Step::kAfterValue: {
        if (stack_.empty()) {
          result = v;
          after = p;
          return true;
        }
        Frame& f = stack_.back();
        const bool object = f.node->Type() == KindObject;
        if (object) members_.push_back(strkv{f.key, v});
        else elems_.push_back(v);
        const Skipped s = Skip(p);
        if (s.at == end_) {
          ok = Fail(object ? 0 : 1, p, s.count, s.at);
        } else if (*s.at == ',') {
          p = object ? s.at + 1 : Skip(s.at + 1).at;
          step = object ? Step::kKey : Step::kValue;
        } else if (*s.at == (object ? '}' : ']')) {
          Close(f);
          v = f.node;
          stack_.pop_back();
          p = s.at + 1;
        } else {
          ok = Fail(7, p, s.count, s.at);
        }
        break;
      }
    }
  }
  if (target != nullptr && !stack_.empty() && stack_.front().node == target) KeepReadSoFar();
  return false;
}

namespace {

utils::Error ToError(const JsonReadFailure& f) {
  switch (f.kind) {
    case JsonReadFailure::kPlain: return utils::Error::New(kPlainError);
    case JsonReadFailure::kDepth: return utils::Error::New(kDepthError);
    default: break;
  }
  ErrorParseJson e;
  e.Type = f.type;
  e.InvalidIndex = f.window < f.input.size() ? static_cast<int64_t>(f.window) : 0;
  // The window is of the whole text with its secrets masked (offsets kept).
  if (f.window < f.input.size()) e.parseB = utils::MaskSecretsKeepingOffsets(f.input).substr(f.window, kWindow);
  return utils::Error::New(e.Error());
}

// Reads a whole document from bytes that the arena already keeps (or that are copied text by
// text when copy_texts is set).
JsonResult ReadDocument(CacheRef cache, std::string_view bytes, bool copy_texts) {
  JsonBuilder b(cache.get(), bytes, copy_texts);
  const JsonBuilder::Skipped lead = b.Skip(bytes.data());
  QjValue* root = nullptr;
  const char* after = nullptr;
  if (!b.Read(lead.at, nullptr, root, after)) return {ValueRef(), ToError(b.failure()), b.FailureOffset()};
  const JsonBuilder::Skipped tail = b.Skip(after);
  if (tail.at != bytes.data() + bytes.size()) {
    b.Fail(8, after, tail.count, tail.at);
    return {ValueRef(), ToError(b.failure()), b.FailureOffset()};
  }
  return {ValueRef(root), {}};
}

}  // namespace

JsonResult NewValueFromJson(std::string_view json, bool /*use_arena*/, bool /*share*/) {
  CacheRef cache = ValueCache::getCache();
  return ReadDocument(cache, json, true);
}

JsonResult NewValueFromJson(std::shared_ptr<const std::string> json, bool /*use_arena*/) {
  CacheRef cache = ValueCache::getCache();
  const std::string_view bytes = json ? std::string_view(*json) : std::string_view();
  if (json) cache->Pin(std::move(json), bytes);
  return ReadDocument(cache, bytes, false);
}

JsonResult NewValueFromJsonFile(const std::string& path, bool use_arena) {
  auto [text, err] = ReadFileBytes(path);
  if (err) return {ValueRef(), err};
  if (text->size() > 2 && text->starts_with("\xEF\xBB\xBF")) text->erase(0, 3);
  return NewValueFromJson(std::shared_ptr<const std::string>(std::move(text)), use_arena);
}

utils::Error QjValue::LoadFromJson(std::string_view json, bool share) {
  if (IsShared()) {  // the shared nodes never change; the text is still checked
    return NewValueFromJson(json, false, share).err;
  }
  Clear();
  JsonBuilder b(cache_, json, true);
  const JsonBuilder::Skipped lead = b.Skip(json.data());
  QjValue* result = nullptr;
  const char* after = nullptr;
  if (!b.Read(lead.at, this, result, after)) return ToError(b.failure());
  return {};  // text after the value is ignored here
}

bool JsonMayHoldMoreValuesThan(std::string_view json, size_t limit) {
  size_t values = 1;
  bool in_string = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"')
      in_string = true;
    else if (c == ',' || c == '[' || c == '{')
      ++values;
    if (values > limit) return true;
  }
  return false;
}

}  // namespace qjsvalue
