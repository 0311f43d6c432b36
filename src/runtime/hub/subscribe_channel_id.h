// The hash and the comparison of channel ids, made on every dispatch to find the channel. Both
// read an id as a few machine words, inline and without a library call: topics are short texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace utils::channel_id {

// Calls part(at, width) for pieces of an id of n bytes that together cover every byte: eight
// bytes at a time, the last eight overlapping the piece before; two overlapping halves of four
// below eight bytes; single bytes below four. Stops when part returns false.
template <class Part>
bool ForEachPiece(size_t n, Part&& part) {
  if (n >= 8) {
    for (size_t at = 0; at + 8 < n; at += 8) {
      if (!part(at, 8)) return false;
    }
    return part(n - 8, 8);
  }
  if (n >= 4) return part(0, 4) && part(n - 4, 4);
  for (size_t at = 0; at < n; ++at) {
    if (!part(at, 1)) return false;
  }
  return true;
}

inline uint64_t Piece(std::string_view id, size_t at, size_t width) {
  uint64_t w = 0;
  std::memcpy(&w, id.data() + at, width);
  return w;
}

// Mixes every piece in, then the final mix of MurmurHash3, so that the low bits a table indexes
// with depend on every byte.
inline size_t Hash(std::string_view id) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = id.size() * kMul;
  ForEachPiece(id.size(), [&](size_t at, size_t width) {
    h = (h ^ Piece(id, at, width)) * kMul;
    h ^= h >> 32;
    return true;
  });
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return static_cast<size_t>(h);
}

inline bool Equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         ForEachPiece(a.size(), [&](size_t at, size_t width) { return Piece(a, at, width) == Piece(b, at, width); });
}

}  // namespace utils::channel_id
