#include "foundation/files/reader.h"

#include <algorithm>
#include <cstring>

#include "foundation/core/no_destructor.h"

namespace utils {

const Error& IoEOF() {
  static NoDestructor<const Error> eof(Error::New(ErrorKind::kEndOfStream, "EOF"));
  return *eof;
}

Result<size_t> StringReader::Read(std::span<uint8_t> dst) {
  if (pos_ >= data_.size()) return {0, IoEOF()};
  const size_t n = std::min(dst.size(), data_.size() - pos_);
  std::memcpy(dst.data(), data_.data() + pos_, n);
  pos_ += n;
  return {n, Error()};
}

}  // namespace utils
