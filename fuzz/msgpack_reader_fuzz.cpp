// Fuzzes the MessagePack reader. Whatever it accepts must be written into bytes that read back
// as an equal tree and are written again in the same size; whatever it refuses must come with a message.
#include <cstdint>

#include "codec_fuzz_compare.h"
#include "value/msgpack_codec.h"

namespace {

using namespace qjsvalue;
using fuzzing::Fail;
using fuzzing::Same;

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
  // Written again, the bytes keep their size (dates before 1899 may move, see Same).
  utils::Bytes again;
  Value2MsgPack(back.get(), again);
  if (again.size() != out.size()) Fail("a second write differs", out, again);
  return 0;
}
