#include "foundation/text/scrambler.h"

#include "foundation/text/bytes_builder.h"
#include "foundation/text/hex.h"
#include "foundation/text/random.h"

namespace utils {

std::string Encrypt(std::string_view text, std::string_view key) {
  if (key.empty()) return {};  // the key is used cyclically: an empty one has no byte to use
  BytesBuilder out;
  const auto salt = static_cast<uint8_t>(RandIntn(255));
  out.WriteByte(salt);
  unsigned prev = salt;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned p = static_cast<uint8_t>(text[i]);
    const unsigned k = static_cast<uint8_t>(key[i % key.size()]);
    const unsigned c = ((prev + p) % 255) ^ k;
    out.WriteByte(static_cast<uint8_t>(c));
    prev = c;
  }
  return out.HexString("");
}

std::string Decrypt(std::string_view hex, std::string_view key) {
  if (key.empty()) return {};
  const Bytes b = HexStrToBuf(hex);
  if (b.empty()) return {};
  std::string out;
  out.reserve(b.size() - 1);
  uint8_t prev = b[0];
  for (size_t i = 1; i < b.size(); ++i) {
    const uint8_t x = b[i] ^ static_cast<uint8_t>(key[(i - 1) % key.size()]);
    const auto p = static_cast<uint8_t>(prev < x ? x - prev : x - prev - 1);  // both modulo 256
    out += static_cast<char>(p);
    prev = b[i];
  }
  return out;
}

}  // namespace utils
