// plgnet::PlgHttpRec: the request record a plug-in's HTTP face receives: an HttpRec plus where
// the request points inside the plug-in (PlugPath, UriAction).
//
// NewPlgHttpRec makes one per request with escaping on (compact JSON, non-ASCII as \u
// escapes) unless SetReplyJSONEscape(false) was called, and with the cross-origin headers set
// at once when SetReplyAllowCross(true) was called; both settings are process-wide, default to
// escaping on and no cross-origin headers, and nothing in the host changes them. The body is
// not read; callers call CheckDecodeBody when they want parameters from it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "http/http_rec.h"

namespace plgnet {

class PlgHttpRec : public PrjHttpUtils::HttpRec {
 public:
  PlgHttpRec(platform::http::ResponseWriter* w, platform::http::Request* r) : HttpRec(w, r) {}

  // Releases what the record holds for the request; harmless to call twice. The control
  // service calls it after every face call that handled the request.
  void Close() {}

  // The URL path after the plug-in id ("/status" for "/plug/<id>/status"); empty for the id
  // alone.
  std::string PlugPath;
  // The first segment of PlugPath without slashes, as the client wrote it.
  std::string UriAction;
  // A hook of the plug-in record itself, beside HttpRec::BeforeResponse; for its owner.
  std::function<bool()> BeforeResponse;
};

std::unique_ptr<PlgHttpRec> NewPlgHttpRec(platform::http::ResponseWriter* w, platform::http::Request* r);

void SetReplyJSONEscape(bool on);
bool ReplyJSONEscape();
void SetReplyAllowCross(bool on);
bool ReplyAllowCross();

}  // namespace plgnet
