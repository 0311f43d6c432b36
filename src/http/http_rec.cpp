// HttpRec: construction, the body, and the guarded replies.
#include "http/http_rec.h"

#include <stdexcept>

#include "foundation/text/json_builder.h"
#include "foundation/variant/sprintf.h"
#include "http/http_reply.h"
#include "platform/http/media_type.h"
#include "value/json_reader.h"

namespace PrjHttpUtils {

HttpRec::HttpRec(platform::http::ResponseWriter* w, platform::http::Request* r)
    : RespW(w), ReqR(r), Resp(SuperValue::NewObject()) {}

bool HttpRec::BodyIsJSON() const {
  return ReqR != nullptr && platform::http::IsJSONMediaType(ReqR->headers.Get("Content-Type"));
}

utils::Error HttpRec::CheckDecodeBody() {
  if (BodyIsJSON()) return DecodeRequestBodyAsJSON();  // a body that cannot be read leaves Req absent
  Req = SuperValue::NewObject();
  return {};
}

utils::Error HttpRec::DecodeRequestBodyAsJSON() {
  if (!bodyText_) {
    std::string text;
    if (ReqR != nullptr) {
      if (utils::Error err = platform::http::ReadBody(*ReqR, kMaxJSONBody, text)) return err;
    }
    bodyText_ = std::move(text);
  }
  if (bodyText_->empty()) {
    Req = SuperValue::NewObject();
    return {};
  }
  if (qjsvalue::JsonMayHoldMoreValuesThan(*bodyText_, kMaxJSONBodyValues)) {
    Req = SuperValue::NewObject();
    return utils::Error::New(utils::Sprintf("请求体不是有效的JSON: the body holds more than %d JSON values",
                                            static_cast<uint64_t>(kMaxJSONBodyValues)));
  }
  wrapper::SVReadResult read = wrapper::ReadSVFromBuf(*bodyText_);
  if (read.err) {
    Req = SuperValue::NewObject();
    return utils::Error::New(
        utils::Sprintf("请求体不是有效的JSON(位置%d): %s", read.err_offset, read.err.Text()));
  }
  Req = std::move(read.value);
  return {};
}

bool HttpRec::TakeReply() {
  int32_t expected = 0;
  return RespFlag.compare_exchange_strong(expected, 1);
}

void HttpRec::WriteJSON(std::string_view json) {
  RespW->Header().Set("Content-Type", "application/json");
  RespW->Write(json);
}

void HttpRec::ResponseBuf(std::string_view bytes) {
  if (!TakeReply() || RespW == nullptr) return;
  RespW->Write(bytes);
  if (AfterResponse) AfterResponse();
}

void HttpRec::ResponseText(std::string_view text) {
  if (!TakeReply() || RespW == nullptr) return;
  ResponseBodyText(RespW, text);
  if (AfterResponse) AfterResponse();
}

void HttpRec::WriteResp() {
  if (RespW != nullptr) WriteJSON(Resp.AsJSONBytes(EncodeJSONEscape));
  if (AfterResponse) AfterResponse();
}

void HttpRec::ResponseAsJSON() {
  if (TakeReply()) WriteResp();
}

void HttpRec::ResponseJSONValueList(std::span<const utils::Variant> values) {
  if (values.size() != 1) {
    if (values.size() % 2 != 0) throw std::invalid_argument("kv Pairs 长度必须是双数");
    if (!TakeReply()) return;
    Resp.SetKeyValues(values);
    WriteResp();
    return;
  }
  if (!TakeReply() || RespW == nullptr) return;
  const utils::Variant& v = values.front();
  if (v.kind() == utils::Variant::Kind::Tree) {
    WriteJSON(SuperValue::FromVariant(v).AsJSONBytes(EncodeJSONEscape));
  } else if (const auto* text = v.Get<std::string>()) {
    WriteJSON(*text);
  } else if (const auto* bytes = v.Get<utils::Bytes>()) {
    WriteJSON(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  }
}

void HttpRec::ResponseCodeAndMsg(int code, std::string_view msg) {
  PrjHttpUtils::ResponseJSONValues(RespW, "code", code, "msg", msg);
}

}  // namespace PrjHttpUtils
