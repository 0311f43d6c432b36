// Reader: a source of bytes taken in pieces. Read fills at most dst.size() bytes and returns
// how many it gave together with an error: one of kind kEndOfStream (IoEOF()) once the data has
// ended (it may come with the last bytes), any other error when reading failed. A reader that gives neither
// bytes nor an error for a non-empty dst is allowed but should not do so for long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "foundation/core/error.h"

namespace utils {

// The end-of-data mark: kind kEndOfStream, text "EOF". Test an error with Is(kEndOfStream).
const Error& IoEOF();

class Reader {
 public:
  virtual ~Reader() = default;
  virtual Result<size_t> Read(std::span<uint8_t> dst) = 0;
};

// Reads a text it owns.
class StringReader : public Reader {
 public:
  explicit StringReader(std::string data) : data_(std::move(data)) {}
  Result<size_t> Read(std::span<uint8_t> dst) override;

 private:
  std::string data_;
  size_t pos_ = 0;
};

}  // namespace utils
