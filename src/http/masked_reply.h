// MaskedReply: a reply writer that shows the body it is given with its secrets masked
// (utils::MaskSecretText), for pages that describe the host's own state (status pages), whose
// texts hold URLs, dial failures and configuration members as their plug-ins keep them.
//
// The body is held until Flush or the writer's end and then written masked to the writer it
// wraps, so a secret is never split between two writes; a page's Content-Length is its masked
// length. Headers and status go straight to the wrapped writer; the connection cannot be
// taken over through it. One handler call uses it, from one thread.
#pragma once

#include <string>

#include "platform/http/response_writer.h"

namespace PrjHttpUtils {

class MaskedReply final : public platform::http::ResponseWriter {
 public:
  explicit MaskedReply(platform::http::ResponseWriter& inner) : inner_(inner) {}
  ~MaskedReply() override;
  MaskedReply(const MaskedReply&) = delete;
  MaskedReply& operator=(const MaskedReply&) = delete;

  platform::http::Headers& Header() override { return inner_.Header(); }
  void WriteHeader(int status) override { inner_.WriteHeader(status); }
  bool Write(std::string_view bytes) override;
  bool Flush() override;
  bool Committed() const override { return inner_.Committed(); }

 private:
  // Writes what is held, masked; false once the wrapped writer has failed.
  bool Pass();

  platform::http::ResponseWriter& inner_;
  std::string held_;
  bool failed_ = false;
};

}  // namespace PrjHttpUtils
