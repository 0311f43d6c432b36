#include "foundation/files/buf_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace utils {
namespace {

// Reads in a row that give neither bytes nor an error before the source counts as stuck.
constexpr int kMaxEmptyReads = 100;

}  // namespace

BufReader::BufReader(Reader& src, size_t size) : src_(src), buf_(std::max(size, kMinSize)) {}

Error BufReader::TakeErr() { return std::exchange(err_, Error()); }

void BufReader::Fill() {
  if (r_ > 0) {
    std::memmove(buf_.data(), buf_.data() + r_, w_ - r_);
    w_ -= r_;
    r_ = 0;
  }
  for (int i = 0; i < kMaxEmptyReads; ++i) {
    auto [n, err] = src_.Read(std::span<uint8_t>(buf_.data() + w_, buf_.size() - w_));
    w_ += std::min(n, buf_.size() - w_);
    if (err) {
      err_ = err;
      return;
    }
    if (n > 0) return;
  }
  err_ = Error::New("multiple Read calls return no data or error");
}

Result<size_t> BufReader::Read(std::span<uint8_t> dst) {
  if (dst.empty()) return {0, w_ > r_ ? Error() : TakeErr()};
  if (r_ == w_) {
    if (err_) return {0, TakeErr()};
    if (dst.size() >= buf_.size()) return src_.Read(dst);  // large reads bypass the buffer
    r_ = w_ = 0;
    auto [n, err] = src_.Read(std::span<uint8_t>(buf_.data(), buf_.size()));
    w_ = std::min(n, buf_.size());
    err_ = err;
    if (w_ == 0) return {0, TakeErr()};
  }
  const size_t n = std::min(dst.size(), w_ - r_);
  std::memcpy(dst.data(), buf_.data() + r_, n);
  r_ += n;
  return {n, Error()};
}

BufReader::Slice BufReader::ReadSliceToNewline() {
  size_t searched = 0;  // bytes after r_ already known to hold no line end
  for (;;) {
    const auto begin = buf_.begin() + static_cast<std::ptrdiff_t>(r_ + searched);
    const auto end = buf_.begin() + static_cast<std::ptrdiff_t>(w_);
    const auto nl = std::find(begin, end, uint8_t{'\n'});
    if (nl != end) {
      const size_t stop = static_cast<size_t>(nl - buf_.begin()) + 1;
      Slice s{std::span<const uint8_t>(buf_.data() + r_, stop - r_), false, Error()};
      r_ = stop;
      return s;
    }
    if (err_) {
      Slice s{std::span<const uint8_t>(buf_.data() + r_, w_ - r_), false, TakeErr()};
      r_ = w_;
      return s;
    }
    if (w_ - r_ >= buf_.size()) {
      r_ = w_;
      return {std::span<const uint8_t>(buf_.data(), buf_.size()), true, Error()};
    }
    searched = w_ - r_;
    Fill();
  }
}

BufReader::Line BufReader::ReadLine() {
  Slice s = ReadSliceToNewline();
  std::span<const uint8_t> line = s.bytes;
  if (s.full) {
    if (line.back() == '\r') {  // keep "\r\n" together: the "\r" starts the next piece
      --r_;
      line = line.first(line.size() - 1);
    }
    return {line, true, Error()};
  }
  if (line.empty()) return {line, false, s.err};
  // A last line that came with an error is handed out first; the error follows on the next call
  // instead of being dropped.
  if (s.err) err_ = s.err;
  if (line.back() == '\n') {
    const size_t drop = line.size() > 1 && line[line.size() - 2] == '\r' ? 2 : 1;
    line = line.first(line.size() - drop);
  }
  return {line, false, Error()};
}

Result<int64_t> ReadPerLine(Reader& reader, const std::function<bool(int64_t, std::span<const uint8_t>)>& fn) {
  auto* buffered = dynamic_cast<BufReader*>(&reader);
  std::optional<BufReader> own;
  if (buffered == nullptr || buffered->Size() < BufReader::kDefaultSize) {
    own.emplace(reader, BufReader::kDefaultSize);
    buffered = &*own;
  }
  int64_t index = 0;
  for (;;) {
    BufReader::Line line = buffered->ReadLine();
    if (line.err.Is(ErrorKind::kEndOfStream)) return {index, Error()};
    if (line.err) return {index, line.err};
    if (!fn(index, line.bytes)) return {index, Error()};
    ++index;
  }
}

}  // namespace utils
