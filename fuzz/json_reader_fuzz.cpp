// Fuzzes the JSON dialect reader. Whatever it accepts must be written (compact and indented, in
// both escaping styles) into text that reads back as an equal tree; whatever it refuses must
// come with a message. Lookups and in-place reading run on every input as well.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/core/utf8.h"
#include "value/json_reader.h"
#include "value/json_writer.h"
#include "value/ole_date.h"

namespace {

using namespace qjsvalue;

[[noreturn]] void Fail(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%s\nfirst:  %s\nsecond: %s\n", what, a.c_str(), b.c_str());
  std::abort();
}

// Text with every byte that begins no valid UTF-8 sequence replaced by U+FFFD, as the writers
// replace it once a text is escaped again.
std::string Valid(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const utils::DecodedRune r = utils::DecodeRune(s, i);
    utils::AppendRune(out, r.rune);
    i += r.size;
  }
  return out;
}

bool IsNumber(ValueType k) { return k == KindInt || k == KindDouble; }
double NumberOf(const QjValue& n) { return n.Type() == KindInt ? static_cast<double>(n.Int64V()) : n.DoubleV(); }

// Equality of a tree and its written-and-read copy, allowing for what the dialect's text forms
// do not keep: bytes of invalid UTF-8 (U+FFFD once escaped), integers and doubles of one value,
// numbers that are not finite (written null), and a date's fraction of a second.
bool Same(QjValue* a, QjValue* b) {
  if (a == nullptr || b == nullptr) return a == b;
  const ValueType ka = a->Type();
  const ValueType kb = b->Type();
  if (IsNumber(ka) && IsNumber(kb)) return NumberOf(*a) == NumberOf(*b);
  if (ka == KindDouble && !std::isfinite(a->DoubleV())) return kb == KindNull;
  if (ka == KindNaN || ka == KindInf) return kb == KindNull;
  if (ka == KindDateTime && kb == KindDateTime) {
    return QjCommonLib::ToTime(a->DoubleV()).Unix() == QjCommonLib::ToTime(b->DoubleV()).Unix();
  }
  const bool ta = ka == KindString || ka == KindRawString;
  const bool tb = kb == KindString || kb == KindRawString;
  if (ta || tb) return ta && tb && Valid(a->String()) == Valid(b->String());
  if (ka != kb) return false;
  if (ka == KindObject) {
    if (a->Count() != b->Count()) return false;
    std::string ka_text;
    std::string kb_text;
    for (size_t i = 0; i < a->Count(); ++i) {
      if (Valid(a->fobject().PlainKey(i, ka_text)) != Valid(b->fobject().PlainKey(i, kb_text)) ||
          !Same(a->Members()[i].V, b->Members()[i].V))
        return false;
    }
    return true;
  }
  if (ka == KindArray) {
    if (a->Count() != b->Count()) return false;
    for (size_t i = 0; i < a->Count(); ++i)
      if (!Same(a->Elements()[i], b->Elements()[i])) return false;
    return true;
  }
  return true;
}

void CheckRoundTrip(QjValue* root, JsonEscapeStyle style, bool indented) {
  std::string text;
  if (indented) formatValue(root, style, true, text, 0);
  else Value2Json(root, style, true, text);
  JsonResult again = NewValueFromJson(text, true, false);
  if (!again.err.Ok()) Fail("written text does not read back", text, again.err.Text());
  if (!Same(root, again.value.get())) {
    std::string back;
    Value2Json(again.value.get(), style, true, back);
    Fail("written text reads back different", text, back);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  JsonResult r = NewValueFromJson(input, true, true);
  ValueRef loaded = NewValue(KindObject);
  const utils::Error load_err = loaded->LoadFromJson(input, false);
  if (!r.err.Ok()) {
    if (r.err.Text().empty()) Fail("an error without a message", std::string(input), "");
    return 0;
  }
  if (!load_err.Ok()) Fail("a document read whole fails to load into a node", std::string(input), load_err.Text());
  for (const JsonEscapeStyle style : {EscapeAscii, EscapeUtf8})
    for (const bool indented : {false, true}) CheckRoundTrip(r.value.get(), style, indented);
  // Lookups unescape keys in place; the tree must stay writable.
  if (r.value->Type() == KindObject) r.value->fobject().ValueByName(std::string_view("\\u0061"));
  std::string plain;
  Value2Json(r.value.get(), EscapeNone, false, plain);
  return 0;
}
