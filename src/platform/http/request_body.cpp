#include "platform/http/request_body.h"

#include <algorithm>
#include <cstring>

#include "platform/http/request.h"

namespace platform::http {
namespace {

class MemoryBody final : public BodyReader {
 public:
  MemoryBody(std::string bytes, size_t max_read) : bytes_(std::move(bytes)), max_read_(max_read) {}

  size_t Read(char* buf, size_t n, os::Error&) override {
    const size_t take = std::min({n, max_read_, bytes_.size() - pos_});
    std::memcpy(buf, bytes_.data() + pos_, take);
    pos_ += take;
    return take;
  }

 private:
  const std::string bytes_;
  const size_t max_read_;
  size_t pos_ = 0;
};

class EmptyBody final : public BodyReader {
 public:
  size_t Read(char*, size_t, os::Error&) override { return 0; }
};

}  // namespace

BodyReader& BodyOf(Request& r) {
  static EmptyBody empty;
  return r.body ? *r.body : empty;
}

std::shared_ptr<BodyReader> NewMemoryBody(std::string bytes, size_t max_read) {
  return std::make_shared<MemoryBody>(std::move(bytes), max_read);
}

void SetBody(Request& r, std::string bytes) {
  r.content_length = static_cast<int64_t>(bytes.size());
  r.body = NewMemoryBody(std::move(bytes));
}

os::Error ReadBody(Request& r, uint64_t max, std::string& out) {
  out.clear();
  if (!r.body) return {};
  for (;;) {
    // One byte past the cap tells a body that is too large from one that is exactly as large.
    const uint64_t room = max + 1 - out.size();
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBodyReadChunk, room));
    const size_t have = out.size();
    out.resize(have + want);
    os::Error err;
    const size_t got = r.body->Read(out.data() + have, want, err);
    out.resize(have + got);
    if (err) return err;
    if (got == 0) return {};
    if (out.size() > max) {
      out.clear();
      r.body_too_large = true;
      return os::Error::New(os::ErrorKind::kOutOfRange, kBodyTooLarge);
    }
  }
}

}  // namespace platform::http
