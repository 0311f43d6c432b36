#include "value/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <cmath>
#include <cstdio>

#include "foundation/text/date_helpers.h"
#include "value/json_escape.h"
#include "value/json_reader.h"
#include "value/number_parse.h"
#include "value/ole_date.h"

namespace qjsvalue {
namespace {

// The longest positional double (a denormal) has about 330 characters.
constexpr size_t kMaxDoubleText = 400;

char* FixedDouble(char* buf, double v) {
  return std::to_chars(buf, buf + kMaxDoubleText, v, std::chars_format::fixed).ptr;
}

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The text being written. Bytes go through a pointer into a buffer of the sink's own, which
// grows ahead of each piece (doubling, by realloc, which moves large buffers without copying
// them), so that a piece costs a bounds check and a copy; Finish appends what was written to dst
// (after an exception dst is left as it was).
class Sink {
 public:
  explicit Sink(std::string& dst) : dst_(dst) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  void Finish() {
    if (buffer_ != nullptr) dst_.append(buffer_.get(), static_cast<size_t>(at_ - buffer_.get()));
    at_ = buffer_.get();
  }

  // Room for n more bytes at the returned pointer, which is valid until the next call of the sink;
  // Advance(end) then takes what was written up to end.
  char* Room(size_t n) {
    if (static_cast<size_t>(end_ - at_) < n) [[unlikely]]
      Grow(n);
    return at_;
  }
  void Advance(char* end) { at_ = end; }
  void Put(char c) {
    char* p = Room(1);
    *p = c;
    at_ = p + 1;
  }
  void Put(std::string_view text) {
    if (text.empty()) return;  // an empty text may have no bytes at all
    std::memcpy(Room(text.size()), text.data(), text.size());
    at_ += text.size();
  }
  // text when it is valid JSON string text, checked as it is copied; false (nothing written)
  // when it is not.
  bool PutJsonStringText(std::string_view text) {
    char* p = Room(text.size());
    if (text.size() <= 16) {  // most keys: copied here while no byte needs a look
      size_t i = 0;
      for (; i < text.size() && !QjCommonLib::kJsonByteNeedsLook[static_cast<unsigned char>(text[i])]; ++i)
        p[i] = text[i];
      if (i == text.size()) {
        at_ = p + i;
        return true;
      }
    }
    if (!QjCommonLib::CopyJsonStringText(text, p)) return false;
    at_ = p + text.size();
    return true;
  }
  [[gnu::always_inline]] void Int(int64_t v) {
    char* p = Room(20);  // "-9223372036854775808"
    at_ = std::to_chars(p, p + 20, v).ptr;
  }
  // The positional text of a finite double (its shortest form).
  void Double(double v) {
    char* p = Room(kMaxDoubleText);
    at_ = FixedDouble(p, v);
  }
  // Appends what append(std::string&) appends to an empty scratch text: for the pieces that the
  // string helpers write.
  template <class Append>
  void Through(Append append) {
    scratch_.clear();
    append(scratch_);
    Put(scratch_);
  }

 private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };

  [[gnu::noinline]] void Grow(size_t n) {
    const size_t written = static_cast<size_t>(at_ - buffer_.get());
    const size_t size = std::max({written + n, static_cast<size_t>(end_ - buffer_.get()) * 2, size_t{256}});
    char* grown = static_cast<char*>(std::realloc(buffer_.get(), size));
    if (grown == nullptr) throw std::bad_alloc();
    (void)buffer_.release();
    buffer_.reset(grown);
    at_ = grown + written;
    end_ = grown + size;
  }

  std::string& dst_;
  std::unique_ptr<char, Free> buffer_;
  char* at_ = nullptr;   // the end of what was written
  char* end_ = nullptr;  // the end of the buffer
  std::string scratch_;
};

class Writer {
 public:
  Writer(JsonEscapeStyle style, bool slash_dates, bool indented, std::string& dst)
      : style_(style), slash_dates_(slash_dates), indented_(indented), out_(dst) {}

  // Writes the node at the indent depth and appends its text to dst.
  void Write(QjValue* n, int depth) {
    Value(n, depth, 0);
    out_.Finish();
  }

 private:
  void Value(QjValue* n, int depth, int level) {
    if (n == nullptr) {
      out_.Put("null");
      return;
    }
    switch (n->Type()) {
      case KindObject:
      case KindArray:
        if (level >= kMaxJsonDepth) out_.Put("null");  // only setters build such trees
        else if (indented_) Indented(n, depth, level);
        else Compact(n, level);
        return;
      case KindString:
        out_.Put('"');
        Text(n->fstrvalue());
        out_.Put('"');
        return;
      case KindRawString:
        out_.Put('"');
        StoredText(n->fstrvalue());
        out_.Put('"');
        return;
      case KindInt: out_.Int(n->Int64V()); return;
      case KindFloat: Number(n->FloatV()); return;
      case KindDouble:
        // A text the reader kept is written when it is JSON (the reader also keeps forms like
        // "01.5") and the number finite (strict parsers refuse 1e400 as too big).
        if (const std::string_view text = n->ReadNumberText();
            !text.empty() && QjCommonLib::IsJsonNumberText(text) && std::isfinite(n->DoubleV()))
          out_.Put(text);
        else
          Number(n->DoubleV());
        return;
      case KindDateTime: Date(n->DoubleV()); return;
      case KindBinary:
      case KindExt: Binary(*n); return;
      case KindTrue: out_.Put("true"); return;
      case KindFalse: out_.Put("false"); return;
      default: out_.Put("null"); return;  // null, NaN, Inf and unknown kinds
    }
  }

  void Text(std::string_view s) {
    if (style_ == EscapeNone) out_.Put(s);
    else out_.Through([&](std::string& dst) { QjCommonLib::EscapeJsonbyte(s, style_ == EscapeAscii, dst); });
  }
  // A text in its read form: as it is when it is JSON string text, else re-escaped.
  void StoredText(std::string_view raw) {
    if (!out_.PutJsonStringText(raw))
      out_.Through([&](std::string& dst) { QjCommonLib::AppendJsonStringText(raw, style_ == EscapeAscii, dst); });
  }
  // Member i's key: unescaped for EscapeNone (decoded here, the tree is not changed), as stored
  // while the keys are in stored form (stored, re-escaped when that is not JSON), else escaped in
  // the style.
  void Key(VObject obj, std::span<const strkv> members, size_t i, bool stored) {
    if (style_ == EscapeNone) out_.Put(obj.PlainKey(i, scratch_));
    else if (stored) StoredText(members[i].K);
    else Text(members[i].K);
  }
  void Date(double days) {
    if (!slash_dates_) {
      out_.Put('"');
      out_.Through([days](std::string& dst) { AppendLocalDateText(dst, days); });
      out_.Put('"');
      return;
    }
    out_.Put("\"/Date(");
    out_.Int(QjCommonLib::ToTime(days).Unix() * 1000);
    out_.Put(")/\"");
  }
  // JSON has no NaN or infinity: other programs read null where the number is not finite.
  // Negative zero keeps a fraction, so that it reads back as the float -0.0, not the integer 0.
  void Number(double v) {
    if (v == 0 && std::signbit(v)) out_.Put("-0.0");
    else if (std::isfinite(v)) out_.Double(v);
    else out_.Put("null");
  }
  // The Bin(..) form is written as a string in both writers, so that the text stays JSON.
  void Binary(const QjValue& n) {
    const bool quoted = n.Type() == KindExt || (n.ExtType() != ExtObjectId && n.ExtType() != ExtDecimal128);
    if (quoted) out_.Put('"');
    out_.Through([&n](std::string& dst) { AppendBinaryText(n, dst); });
    if (quoted) out_.Put('"');
  }
  void Compact(QjValue* n, int level) {
    if (n->Type() == KindObject) {
      VObject obj = n->fobject();
      const std::span<strkv> members = n->Members();
      const bool stored = !obj.keysUnescaped();
      out_.Put('{');
      for (size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out_.Put(',');
        out_.Put('"');
        Key(obj, members, i, stored);
        out_.Put("\":");
        Value(members[i].V, 0, level + 1);
      }
      out_.Put('}');
      return;
    }
    out_.Put('[');
    bool first = true;
    for (QjValue* e : n->Elements()) {
      if (!first) out_.Put(',');
      first = false;
      Value(e, 0, level + 1);
    }
    out_.Put(']');
  }
  void Indent(int depth) {
    const size_t n = static_cast<size_t>(depth) * 2;
    char* p = out_.Room(n);
    std::memset(p, ' ', n);
    out_.Advance(p + n);
  }
  void Indented(QjValue* n, int depth, int level) {
    const bool object = n->Type() == KindObject;
    VObject obj = n->fobject();
    const bool stored = object && !obj.keysUnescaped();
    out_.Put(object ? '{' : '[');
    out_.Put("\r\n");
    bool first = true;
    if (object) {
      const std::span<strkv> members = n->Members();
      for (size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out_.Put(",\r\n");
        Indent(depth + 1);
        out_.Put('"');
        Key(obj, members, i, stored);
        out_.Put("\":");
        Value(members[i].V, depth + 1, level + 1);
      }
    } else {
      for (QjValue* e : n->Elements()) {
        if (!first) out_.Put(",\r\n");
        first = false;
        Indent(depth + 1);
        Value(e, depth + 1, level + 1);
      }
    }
    out_.Put("\r\n");
    Indent(depth);
    out_.Put(object ? '}' : ']');
  }

  JsonEscapeStyle style_;
  bool slash_dates_;
  bool indented_;
  Sink out_;
  std::string scratch_;
};

}  // namespace

void AppendDouble(std::string& dst, double v) {
  if (std::isnan(v)) {
    dst.append("NaN", 3);
  } else if (std::isinf(v)) {
    dst.append(v > 0 ? "+Inf" : "-Inf", 4);
  } else {
    char buf[kMaxDoubleText];
    dst.append(buf, static_cast<size_t>(FixedDouble(buf, v) - buf));
  }
}

void AppendBinaryText(const QjValue& n, std::string& dst) {
  const std::string_view bytes = AsText(n.Binary());
  // Payloads shorter than the form shows are shown whole.
  if (n.Type() == KindBinary && n.ExtType() == ExtObjectId) {
    dst.append("{\"$oid\":\"");
    QjCommonLib::Binary2Hex(bytes.substr(0, 12), dst);
    dst.append("\"}");
  } else if (n.Type() == KindBinary && n.ExtType() == ExtDecimal128) {
    dst.append("{\"Decimal128\":\"");
    QjCommonLib::Binary2Hex(bytes.substr(0, 16), dst);
    dst.append("\"}");
  } else {
    dst.append("Bin(");
    QjCommonLib::Binary2Hex(bytes.substr(0, 12), dst);
    dst += ')';
  }
}

void AppendLocalDateText(std::string& dst, double day_count) {
  dst.append(utils::DateTimeString2(QjCommonLib::ToTime(day_count)));
}

void Value2Json(QjValue* node, JsonEscapeStyle style, bool slash_dates, std::string& dst) {
  Writer(style, slash_dates, false, dst).Write(node, 0);
}

void formatValue(QjValue* node, JsonEscapeStyle style, bool slash_dates, std::string& dst, int depth) {
  Writer(style, slash_dates, true, dst).Write(node, depth);
}

void QjValue::ToJson(bool indented, uint8_t escape_style, bool slash_dates, std::string& dst) {
  if (indented) formatValue(this, escape_style, slash_dates, dst, 0);
  else Value2Json(this, escape_style, slash_dates, dst);
}

}  // namespace qjsvalue
