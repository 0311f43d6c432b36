#include "platform/http/response_recorder.h"

#include "platform/http/internal/status.h"

namespace platform::http {

void ResponseRecorder::WriteHeader(int status) {
  if (committed_) return;
  committed_ = true;
  status_ = internal::ValidStatus(status);
}

bool ResponseRecorder::Write(std::string_view bytes) {
  WriteHeader(200);
  body_.append(bytes);
  return true;
}

bool ResponseRecorder::Flush() {
  WriteHeader(200);
  return true;
}

}  // namespace platform::http
