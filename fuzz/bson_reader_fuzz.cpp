// Fuzzes the BSON reader, into an object node and into an array node. Whatever it accepts must
// be written as a document that reads back; from there on writing and reading must be stable (the
// first write may turn old binary into generic binary). Refusals must come with a message.
#include <cstdint>

#include "codec_fuzz_compare.h"
#include "value/bson_codec.h"

namespace {

using namespace qjsvalue;
using fuzzing::Fail;
using fuzzing::Same;

void Check(std::span<const uint8_t> input, ValueType kind, bool share) {
  ValueRef doc = NodeFrom(nullptr, kind);
  const utils::Error err = doc->LoadFromBson(input, share);
  if (!err.Ok()) {
    if (err.Text().empty()) Fail("an error without a message", input, {});
    return;
  }
  utils::Bytes first;
  doc->ToBson(first);
  ValueRef back = NodeFrom(nullptr, doc->Type());
  if (!back->LoadFromBson(first, false).Ok()) Fail("written document does not read back", input, first);
  utils::Bytes second;
  back->ToBson(second);
  ValueRef again = NodeFrom(nullptr, doc->Type());
  if (!again->LoadFromBson(second, true).Ok()) Fail("second document does not read back", first, second);
  if (second.size() != first.size() || !Same(back.get(), again.get())) Fail("documents differ", first, second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  Check(input, KindObject, size % 2 == 0);
  Check(input, KindArray, size % 2 != 0);
  return 0;
}
