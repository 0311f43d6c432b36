#include "http/http_faces.h"

#include "http/http_reply.h"

namespace plgnet {

void ApplyHttpFaceResult(PlgHttpRec& rec, const HttpFaceResult& result) {
  if (result.err) {
    rec.ResponseJSONValues("code", -1, "errcode", result.code, "msg", result.err.Text());
  } else if (result.value.kind() == utils::Variant::Kind::Tree) {
    PrjHttpUtils::ResponseJSON2(rec.RespW, wrapper::SuperValue::FromVariant(result.value));
  }
}

}  // namespace plgnet
