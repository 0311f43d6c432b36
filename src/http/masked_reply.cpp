#include "http/masked_reply.h"

#include "foundation/text/secret_text.h"

namespace PrjHttpUtils {

MaskedReply::~MaskedReply() { Pass(); }

bool MaskedReply::Write(std::string_view bytes) {
  if (failed_) return false;
  held_.append(bytes);
  return true;
}

bool MaskedReply::Flush() { return Pass() && inner_.Flush(); }

bool MaskedReply::Pass() {
  if (held_.empty() || failed_) return !failed_;
  inner_.Header().Del("Content-Length");  // the masked body is of another length
  failed_ = !inner_.Write(utils::MaskSecretText(held_));
  held_.clear();
  return !failed_;
}

}  // namespace PrjHttpUtils
