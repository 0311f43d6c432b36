// Fuzzes the MessagePack reader. Whatever it accepts must be written into bytes that read back
// as an equal tree and are written again unchanged; whatever it refuses must come with a message.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/hex.h"
#include "value/msgpack_codec.h"

namespace {

using namespace qjsvalue;

[[noreturn]] void Fail(const char* what, std::span<const uint8_t> a, std::span<const uint8_t> b) {
  std::fprintf(stderr, "%s\nfirst:  %s\nsecond: %s\n", what, utils::Binary2Hex(a).c_str(), utils::Binary2Hex(b).c_str());
  std::abort();
}

// Equality that lets date-times differ below the millisecond, the precision they are written in.
bool Same(QjValue* a, QjValue* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->Type() != b->Type()) return false;
  if (a->Type() == KindDateTime) return a->GoTime().Sub(b->GoTime()) <= utils::Millisecond &&
                                        b->GoTime().Sub(a->GoTime()) <= utils::Millisecond;
  if (a->Type() == KindObject) {
    if (a->Count() != b->Count()) return false;
    for (size_t i = 0; i < a->Count(); ++i)
      if (a->Members()[i].K != b->Members()[i].K || !Same(a->Members()[i].V, b->Members()[i].V)) return false;
    return true;
  }
  if (a->Type() == KindArray) {
    if (a->Count() != b->Count()) return false;
    for (size_t i = 0; i < a->Count(); ++i)
      if (!Same(a->Elements()[i], b->Elements()[i])) return false;
    return true;
  }
  return a->Equal(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  const MsgPackResult r = parseMsgPackValue(input, nullptr, size % 2 == 0);
  ValueRef loaded = NodeFrom(nullptr, KindObject);
  const utils::Error load_err = loaded->LoadFromMsgPack(input, size % 2 != 0);
  if (!r.err.Ok()) {
    if (r.err.Text().empty() || load_err.Text() != r.err.Text()) Fail("errors differ or are empty", input, {});
    return 0;
  }
  if (!load_err.Ok()) Fail("a value read whole fails to load into a node", input, {});
  utils::Bytes out;
  Value2MsgPack(r.value.get(), out);
  ValueRef back = NodeFrom(nullptr, KindNull);
  if (!back->LoadFromMsgPack(out, false).Ok()) Fail("written bytes do not read back", input, out);
  if (!Same(r.value.get(), back.get())) Fail("written bytes read back different", input, out);
  utils::Bytes again;
  Value2MsgPack(back.get(), again);
  if (again != out) Fail("a second write differs", out, again);
  return 0;
}
