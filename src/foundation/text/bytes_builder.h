// BytesBuilder: the growable byte buffer in which texts and byte records are assembled (status
// lines, SQL, HTML, JSON, the scrambled identity text). Besides appending it writes and reads 16-
// and 32-bit integers in either byte order, edits in place, renders hex and Base64, and reads and
// writes bit fields of any width at any bit position.
//
// Ownership: a buffer has one holder and is never copied implicitly (the copy operations are
// deleted; Clone and CopyFrom make copies). Moving hands the content over and leaves the source
// fresh. Not safe for concurrent use.
//
// Positions are byte offsets into the content. Positions and counts outside the content are
// refused, never followed: a reader gives 0 or an empty view, an editor leaves the buffer as it
// was (and the bit setters answer false). The bit members never grow the buffer; make room with
// CheckSize first.
//
// Bit fields are read and written most significant bit first: bit position i is bit (7 - i % 8)
// of byte i / 8, so position 0 is the top bit of the first byte. A field may start at any bit and
// cross bytes. The bit members take a byte offset first; their area is the content from there on.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/core/error.h"
#include "foundation/text/strings.h"
#include "foundation/variant/sprintf.h"
#include "foundation/variant/variant.h"

namespace utils {

class BytesBuilder {
 public:
  BytesBuilder() = default;
  BytesBuilder(const BytesBuilder&) = delete;
  BytesBuilder& operator=(const BytesBuilder&) = delete;
  BytesBuilder(BytesBuilder&& other) noexcept : buf_(std::move(other.buf_)) { other.buf_ = utils::Bytes(); }
  BytesBuilder& operator=(BytesBuilder&& other) noexcept {
    if (this != &other) {
      buf_ = std::move(other.buf_);
      other.buf_ = utils::Bytes();
    }
    return *this;
  }

  // ---- Reading ----
  std::span<const uint8_t> Bytes() const { return buf_; }  // shares the storage
  std::string String() const { return std::string(View()); }
  std::string_view View() const { return {reinterpret_cast<const char*>(buf_.data()), buf_.size()}; }
  size_t Len() const { return buf_.size(); }
  size_t Cap() const { return buf_.capacity(); }
  uint8_t Byte(size_t pos) const { return pos < buf_.size() ? buf_[pos] : 0; }
  // count bytes from pos; count 0: to the end. Empty when the range leaves the content.
  std::span<const uint8_t> Buff(size_t pos, size_t count) const;
  // Buff without its trailing bytes that are among trim.
  std::span<const uint8_t> BuffTrimRight(size_t pos, size_t count, std::span<const uint8_t> trim) const;
  std::span<const uint8_t> BuffTrimRight(size_t pos, size_t count, std::string_view trim) const {
    return BuffTrimRight(pos, count, AsBytes(trim));
  }

  // ---- Size and storage ----
  void Reset() { buf_ = utils::Bytes(); }  // content and storage dropped: a fresh buffer
  void Cleanup() { buf_.clear(); }         // length 0, storage kept
  // Makes room for n more bytes: when fewer are free, storage of 2 * capacity + n is taken. A
  // negative n is a programming error (std::invalid_argument
  // "utils.BytesBuilder.Grow: negative count").
  void Grow(int n);
  // Appends zero bytes until the length is at least pos + count.
  void CheckSize(size_t pos, size_t count);
  BytesBuilder Clone() const;
  BytesBuilder& CopyFrom(const BytesBuilder& other);
  // Writes the content to the file, created or truncated with mode 0666 before the umask.
  Error SaveToFile(const std::string& path) const;

  // ---- Appending (none of these fails) ----
  int Write(std::span<const uint8_t> bytes);
  template <class... B>
  requires(std::is_integral_v<B>&&...) void WriteBytes(B... bytes) {
    (buf_.push_back(static_cast<uint8_t>(bytes)), ...);
  }
  void WriteByte(uint8_t b) { buf_.push_back(b); }
  int WriteRune(char32_t r);  // UTF-8 form; no valid character: U+FFFD. Returns bytes written.
  int WriteString(std::string_view s);
  BytesBuilder& AppendStr(std::string_view s) {
    WriteString(s);
    return *this;
  }
  template <class... S>
  BytesBuilder& AppendStrs(const S&... texts) {
    (WriteString(std::string_view(texts)), ...);
    return *this;
  }
  // The texts with sep between them, none before the first or after the last.
  template <class... S>
  BytesBuilder& AppendStrsWithSpliter(std::string_view sep, const S&... texts) {
    const std::string_view list[] = {std::string_view(), std::string_view(texts)...};
    for (size_t i = 1; i < std::size(list); ++i) {
      if (i > 1) WriteString(sep);
      WriteString(list[i]);
    }
    return *this;
  }
  template <class... Args>
  BytesBuilder& Appendf(std::string_view format, const Args&... args) {
    return AppendStr(Sprintf(format, args...));
  }
  // AddSuffixForWidth(s, width, fill): filled on the right, a longer text appended whole.
  BytesBuilder& AppendFixedStr(std::string_view s, int width, std::string_view fill);
  // Exactly width bytes: the text's bytes cut at the width, then zero bytes.
  BytesBuilder& AppendFixedStrWithZeroByte(std::string_view s, int width);
  static utils::Bytes Str2FixedBytes(std::string_view s, int width);
  // Decodes standard Base64 and appends the bytes: (count, no error), or (0, the decoder's
  // error) with nothing appended.
  Result<int> AppendBufFromBase64Str(std::string_view text);
  // Appends the bytes of the hex pairs of text (spaces skipped, up to the first pair that is not
  // hex), at most max bytes (max <= 0: no limit). Returns the count appended.
  int WriteWithHexStr(std::string_view text, int max);

  // ---- Integers ----
  BytesBuilder& WriteUInt16_LE(uint16_t v);
  BytesBuilder& WriteUInt16_BE(uint16_t v);
  BytesBuilder& WriteUInt32_LE(uint32_t v);
  BytesBuilder& WriteUInt32_BE(uint32_t v);
  BytesBuilder& ReplaceUInt16_LE(size_t pos, uint16_t v);
  BytesBuilder& ReplaceUInt16_BE(size_t pos, uint16_t v);
  BytesBuilder& ReplaceUInt32_LE(size_t pos, uint32_t v);
  BytesBuilder& ReplaceUInt32_BE(size_t pos, uint32_t v);
  uint16_t Uint16_LE(size_t pos) const;  // 0 when the bytes leave the content
  uint16_t Uint16_BE(size_t pos) const;
  uint32_t Uint32_BE(size_t pos) const;

  // ---- Editing in place ----
  // ORs b into the byte at pos; the new value (0, nothing changed, outside the content).
  uint8_t ByteOr(size_t pos, uint8_t b);
  // Overwrites from pos; bytes that pass the end are appended; pos at or past the end appends all.
  BytesBuilder& Replace(size_t pos, std::span<const uint8_t> bytes);
  BytesBuilder& Replace(size_t pos, std::string_view s) { return Replace(pos, AsBytes(s)); }
  // Inserts before the byte at pos (0 to Len()); a pos past the length is refused.
  BytesBuilder& Insert(size_t pos, std::span<const uint8_t> bytes);
  BytesBuilder& Insert(size_t pos, std::string_view s) { return Insert(pos, AsBytes(s)); }
  BytesBuilder& InsertByte(size_t pos, uint8_t b);
  // Removes count bytes from pos; when pos + count reaches the end, cuts at pos.
  BytesBuilder& Delete(size_t pos, size_t count);
  BytesBuilder& Delete2End(size_t pos);  // cuts at pos when pos lies inside the content

  // ---- Text forms ----
  std::string HexString(std::string_view sep) const;  // sep between bytes, not after the last
  // From start: count bytes when count != 0 and start + count lies inside the content, else to
  // the end; empty when start lies outside.
  std::string BufAsHexStr(size_t start, size_t count, std::string_view sep) const;
  std::string Base64String() const;

  // ---- Bit fields (see the header comment); n is the field's width in bits ----
  bool SetBitU8(size_t offset, size_t bit, int n, uint8_t v) { return SetBitU64(offset, bit, n, v); }
  bool SetBitU16(size_t offset, size_t bit, int n, uint16_t v) { return SetBitU64(offset, bit, n, v); }
  bool SetBitU32(size_t offset, size_t bit, int n, uint32_t v) { return SetBitU64(offset, bit, n, v); }
  bool SetBitU64(size_t offset, size_t bit, int n, uint64_t v);
  bool SetBitI16(size_t offset, size_t bit, int n, int16_t v) { return SetBitI64(offset, bit, n, v); }
  bool SetBitI32(size_t offset, size_t bit, int n, int32_t v) { return SetBitI64(offset, bit, n, v); }
  bool SetBitI64(size_t offset, size_t bit, int n, int64_t v);
  uint64_t GetBitU64(size_t offset, size_t bit, int n) const;
  uint32_t GetBitU(size_t offset, size_t bit, int n) const {
    return static_cast<uint32_t>(GetBitU64(offset, bit, n));
  }
  uint16_t GetBitU16(size_t offset, size_t bit, int n) const {
    return static_cast<uint16_t>(GetBitU64(offset, bit, n));
  }
  int32_t GetBitUAsInt(size_t offset, size_t bit, int n) const {
    return static_cast<int32_t>(GetBitU(offset, bit, n));
  }
  int32_t GetBitI(size_t offset, size_t bit, int n) const;  // sign-extended

 private:
  static std::span<const uint8_t> AsBytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
  }
  std::span<uint8_t> Area(size_t offset) {
    return offset <= buf_.size() ? std::span<uint8_t>(buf_).subspan(offset) : std::span<uint8_t>();
  }
  std::span<const uint8_t> Area(size_t offset) const {
    return offset <= buf_.size() ? std::span<const uint8_t>(buf_).subspan(offset)
                                 : std::span<const uint8_t>();
  }

  utils::Bytes buf_;
};

// Bit fields on a plain byte list, as in BytesBuilder. A field that leaves the bytes is refused:
// the getter gives 0, the setter writes nothing and answers false.
// The n-bit field at bit, sign-extended to 32 bits (n = 32 is complete; a longer field keeps its
// last 32 bits).
int32_t GetBitI32(std::span<const uint8_t> bytes, size_t bit, int n);
// Writes the n low bits of v; for n outside 1 to 64 nothing.
bool SetBitU64(std::span<uint8_t> bytes, size_t bit, int n, uint64_t v);
// The n-bit field at bit; a field longer than 64 bits keeps its last 64 bits read.
uint64_t GetBitU64(std::span<const uint8_t> bytes, size_t bit, int n);

}  // namespace utils
