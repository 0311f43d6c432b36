#include "foundation/text/bytes_builder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "foundation/core/utf8.h"
#include "foundation/text/base64.h"
#include "foundation/text/hex.h"

namespace utils {
namespace {

// Whether the n bits from bit lie inside bytes.
bool FieldFits(size_t size, size_t bit, size_t n) {
  if (size > SIZE_MAX / 8) return true;  // more bits than any size_t position can address
  const size_t total = size * 8;
  return bit <= total && n <= total - bit;
}

bool BitAt(std::span<const uint8_t> bytes, size_t i) { return (bytes[i / 8] >> (7 - i % 8)) & 1; }

}  // namespace

// ---- Free bit functions ----

uint64_t GetBitU64(std::span<const uint8_t> bytes, size_t bit, int n) {
  if (n <= 0 || !FieldFits(bytes.size(), bit, static_cast<size_t>(n))) return 0;
  uint64_t r = 0;
  for (size_t i = bit; i < bit + static_cast<size_t>(n); ++i)
    r = r << 1 | static_cast<uint64_t>(BitAt(bytes, i));
  return r;
}

int32_t GetBitI32(std::span<const uint8_t> bytes, size_t bit, int n) {
  auto r = static_cast<uint32_t>(GetBitU64(bytes, bit, n));
  if (n >= 1 && n <= 31 && (r >> (n - 1) & 1)) r |= ~((uint32_t{1} << n) - 1);
  return static_cast<int32_t>(r);
}

bool SetBitU64(std::span<uint8_t> bytes, size_t bit, int n, uint64_t v) {
  if (n < 1 || n > 64 || !FieldFits(bytes.size(), bit, static_cast<size_t>(n))) return false;
  uint64_t mask = uint64_t{1} << (n - 1);
  for (size_t i = bit; i < bit + static_cast<size_t>(n); ++i, mask >>= 1) {
    const auto b = static_cast<uint8_t>(1u << (7 - i % 8));
    if (v & mask)
      bytes[i / 8] |= b;
    else
      bytes[i / 8] &= static_cast<uint8_t>(~b);
  }
  return true;
}

// ---- Reading ----

std::span<const uint8_t> BytesBuilder::Buff(size_t pos, size_t count) const {
  if (pos > buf_.size()) return {};
  if (count == 0) return std::span<const uint8_t>(buf_).subspan(pos);
  if (count > buf_.size() - pos) return {};
  return std::span<const uint8_t>(buf_).subspan(pos, count);
}

std::span<const uint8_t> BytesBuilder::BuffTrimRight(size_t pos, size_t count,
                                                     std::span<const uint8_t> trim) const {
  std::span<const uint8_t> v = Buff(pos, count);
  while (!v.empty() && std::find(trim.begin(), trim.end(), v.back()) != trim.end()) v = v.first(v.size() - 1);
  return v;
}

// ---- Size and storage ----

void BytesBuilder::Grow(int n) {
  if (n < 0) throw std::invalid_argument("utils.BytesBuilder.Grow: negative count");
  const auto want = static_cast<size_t>(n);
  if (buf_.capacity() - buf_.size() < want) buf_.reserve(2 * buf_.capacity() + want);
}

void BytesBuilder::CheckSize(size_t pos, size_t count) {
  if (count > SIZE_MAX - pos) return;  // no length can reach it
  if (buf_.size() < pos + count) buf_.resize(pos + count, 0);
}

BytesBuilder BytesBuilder::Clone() const {
  BytesBuilder b;
  b.buf_ = buf_;
  return b;
}

BytesBuilder& BytesBuilder::CopyFrom(const BytesBuilder& other) {
  if (this != &other) buf_ = other.buf_;
  return *this;
}

Error BytesBuilder::SaveToFile(const std::string& path) const {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Error::New("open " + path + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < buf_.size()) {
    const ssize_t w = ::write(fd, buf_.data() + done, buf_.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return Error::New("write " + path + ": " + std::strerror(e));
    }
    done += static_cast<size_t>(w);
  }
  if (::close(fd) != 0) return Error::New("close " + path + ": " + std::strerror(errno));
  return Error();
}

// ---- Appending ----

int BytesBuilder::Write(std::span<const uint8_t> bytes) {
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
  return static_cast<int>(bytes.size());
}

int BytesBuilder::WriteRune(char32_t r) {
  if (buf_.capacity() - buf_.size() < 4) buf_.reserve(2 * buf_.capacity() + 4);
  std::string s;
  AppendRune(s, r);
  return WriteString(s);
}

int BytesBuilder::WriteString(std::string_view s) { return Write(AsBytes(s)); }

BytesBuilder& BytesBuilder::AppendFixedStr(std::string_view s, int width, std::string_view fill) {
  return AppendStr(AddSuffixForWidth(s, width, fill));
}

utils::Bytes BytesBuilder::Str2FixedBytes(std::string_view s, int width) {
  if (width <= 0) return {};
  utils::Bytes out(static_cast<size_t>(width), 0);
  std::copy_n(s.begin(), std::min(s.size(), out.size()), out.begin());
  return out;
}

BytesBuilder& BytesBuilder::AppendFixedStrWithZeroByte(std::string_view s, int width) {
  Write(Str2FixedBytes(s, width));
  return *this;
}

Result<int> BytesBuilder::AppendBufFromBase64Str(std::string_view text) {
  Result<utils::Bytes> d = Base64Decode(text);
  if (d.err) return {0, d.err};
  return {Write(d.value), Error()};
}

int BytesBuilder::WriteWithHexStr(std::string_view text, int max) {
  int n = 0;
  RangeByteFromHexStr(text, [&](uint8_t b) {
    buf_.push_back(b);
    ++n;
    return max <= 0 || n < max;
  });
  return n;
}

// ---- Integers ----

BytesBuilder& BytesBuilder::WriteUInt16_LE(uint16_t v) {
  WriteBytes(v & 0xFF, v >> 8);
  return *this;
}
BytesBuilder& BytesBuilder::WriteUInt16_BE(uint16_t v) {
  WriteBytes(v >> 8, v & 0xFF);
  return *this;
}
BytesBuilder& BytesBuilder::WriteUInt32_LE(uint32_t v) {
  WriteBytes(v & 0xFF, v >> 8 & 0xFF, v >> 16 & 0xFF, v >> 24);
  return *this;
}
BytesBuilder& BytesBuilder::WriteUInt32_BE(uint32_t v) {
  WriteBytes(v >> 24, v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF);
  return *this;
}

BytesBuilder& BytesBuilder::ReplaceUInt16_LE(size_t pos, uint16_t v) {
  const uint8_t b[] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  return Replace(pos, b);
}
BytesBuilder& BytesBuilder::ReplaceUInt16_BE(size_t pos, uint16_t v) {
  const uint8_t b[] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  return Replace(pos, b);
}
BytesBuilder& BytesBuilder::ReplaceUInt32_LE(size_t pos, uint32_t v) {
  const uint8_t b[] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                       static_cast<uint8_t>(v >> 24)};
  return Replace(pos, b);
}
BytesBuilder& BytesBuilder::ReplaceUInt32_BE(size_t pos, uint32_t v) {
  const uint8_t b[] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                       static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  return Replace(pos, b);
}

uint16_t BytesBuilder::Uint16_LE(size_t pos) const {
  const auto b = Buff(pos, 2);
  return b.size() == 2 ? static_cast<uint16_t>(b[0] | b[1] << 8) : 0;
}
uint16_t BytesBuilder::Uint16_BE(size_t pos) const {
  const auto b = Buff(pos, 2);
  return b.size() == 2 ? static_cast<uint16_t>(b[0] << 8 | b[1]) : 0;
}
uint32_t BytesBuilder::Uint32_BE(size_t pos) const {
  const auto b = Buff(pos, 4);
  return b.size() == 4 ? uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3] : 0;
}

// ---- Editing in place ----

uint8_t BytesBuilder::ByteOr(size_t pos, uint8_t b) {
  if (pos >= buf_.size()) return 0;
  buf_[pos] |= b;
  return buf_[pos];
}

BytesBuilder& BytesBuilder::Replace(size_t pos, std::span<const uint8_t> bytes) {
  if (pos >= buf_.size()) {
    Write(bytes);
    return *this;
  }
  const size_t inside = std::min(bytes.size(), buf_.size() - pos);
  std::copy_n(bytes.begin(), inside, buf_.begin() + static_cast<ptrdiff_t>(pos));
  Write(bytes.subspan(inside));
  return *this;
}

BytesBuilder& BytesBuilder::Insert(size_t pos, std::span<const uint8_t> bytes) {
  if (pos > buf_.size()) return *this;
  buf_.insert(buf_.begin() + static_cast<ptrdiff_t>(pos), bytes.begin(), bytes.end());
  return *this;
}

BytesBuilder& BytesBuilder::InsertByte(size_t pos, uint8_t b) {
  const uint8_t one[] = {b};
  return Insert(pos, one);
}

BytesBuilder& BytesBuilder::Delete(size_t pos, size_t count) {
  if (pos > buf_.size()) return *this;
  if (count >= buf_.size() - pos) {
    buf_.resize(pos);
  } else {
    buf_.erase(buf_.begin() + static_cast<ptrdiff_t>(pos),
               buf_.begin() + static_cast<ptrdiff_t>(pos + count));
  }
  return *this;
}

BytesBuilder& BytesBuilder::Delete2End(size_t pos) {
  if (pos < buf_.size()) buf_.resize(pos);
  return *this;
}

// ---- Text forms ----

namespace {
std::string HexJoined(std::span<const uint8_t> bytes, std::string_view sep) {
  std::string out;
  out.reserve(bytes.size() * (2 + sep.size()));
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += sep;
    out += kUpperHexDigits[bytes[i] >> 4];
    out += kUpperHexDigits[bytes[i] & 0xF];
  }
  return out;
}
}  // namespace

std::string BytesBuilder::HexString(std::string_view sep) const { return HexJoined(buf_, sep); }

std::string BytesBuilder::BufAsHexStr(size_t start, size_t count, std::string_view sep) const {
  if (start > buf_.size()) return {};
  std::span<const uint8_t> v = std::span<const uint8_t>(buf_).subspan(start);
  if (count != 0 && count < v.size()) v = v.first(count);
  return HexJoined(v, sep);
}

std::string BytesBuilder::Base64String() const { return Base64Encode(buf_); }

// ---- Bit fields ----

bool BytesBuilder::SetBitU64(size_t offset, size_t bit, int n, uint64_t v) {
  if (offset > buf_.size()) return false;
  return utils::SetBitU64(Area(offset), bit, n, v);
}

bool BytesBuilder::SetBitI64(size_t offset, size_t bit, int n, int64_t v) {
  if (n < 1 || n > 64) return false;
  auto u = static_cast<uint64_t>(v);
  const uint64_t sign = uint64_t{1} << (n - 1);
  if (v < 0)
    u |= sign;
  else
    u &= ~sign;
  return SetBitU64(offset, bit, n, u);
}

uint64_t BytesBuilder::GetBitU64(size_t offset, size_t bit, int n) const {
  if (offset > buf_.size()) return 0;
  return utils::GetBitU64(Area(offset), bit, n);
}

int32_t BytesBuilder::GetBitI(size_t offset, size_t bit, int n) const {
  if (offset > buf_.size()) return 0;
  return GetBitI32(Area(offset), bit, n);
}

}  // namespace utils
