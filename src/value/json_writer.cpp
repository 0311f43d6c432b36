#include "value/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "foundation/date_helpers.h"
#include "value/json_escape.h"
#include "value/json_reader.h"
#include "value/number_parse.h"
#include "value/ole_date.h"

namespace qjsvalue {
namespace {

void AppendInt(std::string& dst, int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  dst.append(buf, static_cast<size_t>(r.ptr - buf));
}

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

class Writer {
 public:
  Writer(JsonEscapeStyle style, bool slash_dates, bool indented, std::string& dst)
      : style_(style), slash_dates_(slash_dates), indented_(indented), out_(dst) {
    if (out_.capacity() == 0) out_.reserve(256);
  }

  void Value(QjValue* n, int depth, int level) {
    if (n == nullptr) {
      out_.append("null", 4);
      return;
    }
    switch (n->Type()) {
      case KindObject:
      case KindArray:
        if (level >= kMaxJsonDepth) out_.append("null", 4);  // only setters build such trees
        else if (indented_) Indented(n, depth, level);
        else Compact(n, level);
        return;
      case KindString:
        out_ += '"';
        Text(n->fstrvalue());
        out_ += '"';
        return;
      case KindRawString:
        out_ += '"';
        QjCommonLib::AppendJsonStringText(n->fstrvalue(), style_ == EscapeAscii, out_);
        out_ += '"';
        return;
      case KindInt: AppendInt(out_, n->Int64V()); return;
      case KindFloat: Number(n->FloatV()); return;
      case KindDouble:
        // A kept text is written when it is JSON (the reader also keeps forms like "01.5") and
        // the number finite (strict parsers refuse 1e400 as too big).
        if (const std::string_view text = n->NumberText();
            QjCommonLib::IsJsonNumberText(text) && std::isfinite(n->DoubleV()))
          out_.append(text);
        else
          Number(n->DoubleV());
        return;
      case KindDateTime: Date(n->DoubleV()); return;
      case KindBinary:
      case KindExt: Binary(*n); return;
      case KindTrue: out_.append("true", 4); return;
      case KindFalse: out_.append("false", 5); return;
      default: out_.append("null", 4); return;  // null, NaN, Inf and unknown kinds
    }
  }

 private:
  void Text(std::string_view s) {
    if (style_ == EscapeNone) out_.append(s);
    else QjCommonLib::EscapeJsonbyte(s, style_ == EscapeAscii, out_);
  }
  // Member i's key: unescaped for EscapeNone (decoded here, the tree is not changed), as stored
  // while the keys are in stored form (re-escaped when that is not JSON), else escaped in the style.
  void Key(VObject obj, size_t i) {
    if (style_ == EscapeNone) out_.append(obj.PlainKey(i, scratch_));
    else if (!obj.keysUnescaped()) QjCommonLib::AppendJsonStringText(obj.Members()[i].K, style_ == EscapeAscii, out_);
    else QjCommonLib::EscapeJsonbyte(obj.Members()[i].K, style_ == EscapeAscii, out_);
  }
  void Date(double days) {
    if (!slash_dates_) {
      out_ += '"';
      AppendLocalDateText(out_, days);
      out_ += '"';
      return;
    }
    out_.append("\"/Date(", 7);
    AppendInt(out_, QjCommonLib::ToTime(days).Unix() * 1000);
    out_.append(")/\"", 3);
  }
  // JSON has no NaN or infinity: other programs read null where the number is not finite.
  // Negative zero keeps a fraction, so that it reads back as the float -0.0, not the integer 0.
  void Number(double v) {
    if (v == 0 && std::signbit(v)) out_.append("-0.0", 4);
    else if (std::isfinite(v)) AppendDouble(out_, v);
    else out_.append("null", 4);
  }
  // The Bin(..) form is written as a string in both writers, so that the text stays JSON.
  void Binary(const QjValue& n) {
    const bool quoted = n.Type() == KindExt || (n.ExtType() != ExtObjectId && n.ExtType() != ExtDecimal128);
    if (quoted) out_ += '"';
    AppendBinaryText(n, out_);
    if (quoted) out_ += '"';
  }
  void Compact(QjValue* n, int level) {
    if (n->Type() == KindObject) {
      VObject obj = n->fobject();
      out_ += '{';
      for (size_t i = 0; i < n->Count(); ++i) {
        out_.append(i == 0 ? "\"" : ",\"", i == 0 ? 1 : 2);
        Key(obj, i);
        out_.append("\":", 2);
        Value(n->Members()[i].V, 0, level + 1);
      }
      out_ += '}';
      return;
    }
    out_ += '[';
    bool first = true;
    for (QjValue* e : n->Elements()) {
      if (!first) out_ += ',';
      first = false;
      Value(e, 0, level + 1);
    }
    out_ += ']';
  }
  void Indent(int depth) { out_.append(static_cast<size_t>(depth) * 2, ' '); }
  void Indented(QjValue* n, int depth, int level) {
    const bool object = n->Type() == KindObject;
    VObject obj = n->fobject();
    out_.append(object ? "{\r\n" : "[\r\n", 3);
    bool first = true;
    if (object) {
      for (size_t i = 0; i < n->Count(); ++i) {
        if (i > 0) out_.append(",\r\n", 3);
        Indent(depth + 1);
        out_ += '"';
        Key(obj, i);
        out_.append("\":", 2);
        Value(n->Members()[i].V, depth + 1, level + 1);
      }
    } else {
      for (QjValue* e : n->Elements()) {
        if (!first) out_.append(",\r\n", 3);
        first = false;
        Indent(depth + 1);
        Value(e, depth + 1, level + 1);
      }
    }
    out_.append("\r\n", 2);
    Indent(depth);
    out_ += object ? '}' : ']';
  }

  JsonEscapeStyle style_;
  bool slash_dates_;
  bool indented_;
  std::string& out_;
  std::string scratch_;
};

}  // namespace

void AppendDouble(std::string& dst, double v) {
  if (std::isnan(v)) {
    dst.append("NaN", 3);
  } else if (std::isinf(v)) {
    dst.append(v > 0 ? "+Inf" : "-Inf", 4);
  } else {
    char buf[400];  // the longest positional double (a denormal) has about 330 characters
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    dst.append(buf, static_cast<size_t>(r.ptr - buf));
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
  Writer(style, slash_dates, false, dst).Value(node, 0, 0);
}

void formatValue(QjValue* node, JsonEscapeStyle style, bool slash_dates, std::string& dst, int depth) {
  Writer(style, slash_dates, true, dst).Value(node, depth, 0);
}

void QjValue::ToJson(bool indented, uint8_t escape_style, bool slash_dates, std::string& dst) {
  if (indented) formatValue(this, escape_style, slash_dates, dst, 0);
  else Value2Json(this, escape_style, slash_dates, dst);
}

}  // namespace qjsvalue
