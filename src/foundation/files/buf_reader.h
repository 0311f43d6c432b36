// BufReader: a Reader with a buffer of a fixed size in front of another Reader (which it does not
// own and which must outlive it), able to hand out lines.
//
// ReadLine gives the next line without its "\n" or "\r\n", valid until the next read. A line
// longer than the buffer comes as consecutive pieces of at most the buffer's size, each with
// is_prefix set but the last (a "\r" at a piece's end is held back so that "\r\n" is never
// split). A last line without a line end is a line too. At the end of the data, or on a read
// error, ReadLine gives no bytes and the error (of kind kEndOfStream at the end).
//
// ReadPerLine(reader, fn) calls fn(index, line) for every line (pieces counted as lines) with
// index 0, 1, ...; it reads through reader itself when that is a BufReader of at least 4096
// bytes, else through a new 4096-byte BufReader. It returns (index, no error) at the end of the
// data or when fn returns false (index then being that line's), and (index, error) when reading
// fails; the index is thus the number of lines fn accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "foundation/files/reader.h"

namespace utils {

class BufReader : public Reader {
 public:
  static constexpr size_t kDefaultSize = 4096;
  static constexpr size_t kMinSize = 16;

  explicit BufReader(Reader& src, size_t size = kDefaultSize);
  BufReader(const BufReader&) = delete;
  BufReader& operator=(const BufReader&) = delete;

  size_t Size() const { return buf_.size(); }
  Result<size_t> Read(std::span<uint8_t> dst) override;

  struct Line {
    std::span<const uint8_t> bytes;
    bool is_prefix = false;
    Error err;
  };
  Line ReadLine();

 private:
  struct Slice {
    std::span<const uint8_t> bytes;
    bool full = false;  // the buffer filled up without a line end
    Error err;
  };
  Slice ReadSliceToNewline();
  void Fill();
  Error TakeErr();

  Reader& src_;
  std::vector<uint8_t> buf_;
  size_t r_ = 0, w_ = 0;  // buffered bytes are buf_[r_, w_)
  Error err_;             // the source's error, handed out once the buffer is drained
};

Result<int64_t> ReadPerLine(Reader& reader, const std::function<bool(int64_t, std::span<const uint8_t>)>& fn);

}  // namespace utils
