#include "platform/tls/tls_error.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace platform::tls {
namespace {

class TlsCategory : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "tls"; }
  std::string message(int value) const override {
    if (value == kTruncated) return "stream truncated";
    const char* reason = ERR_reason_error_string(static_cast<unsigned long>(value));
    return reason ? reason : "tls error " + std::to_string(value);
  }
  static constexpr int kTruncated = -1;
};

const TlsCategory kCategory;

}  // namespace

std::string LastErrorText() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  const char* reason = ERR_reason_error_string(code);
  return reason ? reason : "error " + std::to_string(code);
}

const boost::system::error_category& Category() { return kCategory; }

boost::system::error_code StreamTruncated() { return {TlsCategory::kTruncated, kCategory}; }

}  // namespace platform::tls
