// PrjHttpUtils::HttpRec: one HTTP exchange as handlers see it: the request's parameters from
// the URL query and a JSON body, a reply object filled key by key, and a reply written at most
// once however many code paths try to answer.
//
// Parameters take a key that is a dotted path into the body ("a.b.0" is the first element of
// the array in member b of member a); in the query the key is looked up as given and only its
// first value counts. Texts and booleans come from the body first, numbers, floats and
// date-times from the query first; a query value that is present but does not parse gives the
// default, never the body's value. No accessor fails.
//
// Guarded replies (ResponseBuf, ResponseText, ResponseAsJSON, CheckResponseAsJson,
// ResponseJSONValues) first swap RespFlag from 0 to 1; the loser writes and calls nothing.
// The winner writes nothing when there is no writer. ResponseCodeAndMsg is not guarded and
// leaves the flag alone. The swap is the only operation safe to race from several threads;
// the rest of a record belongs to the thread serving its request, and the writer and request
// must outlive every reply written through the record.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/core/error.h"
#include "foundation/variant/date_time.h"
#include "foundation/variant/variant.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"
#include "wrapper/super_value.h"

namespace PrjHttpUtils {

using wrapper::SuperValue;

class HttpRec {
 public:
  using ExFunc = std::function<std::pair<bool, utils::Variant>(int code, std::span<const utils::Variant> values)>;

  // w may be null (then nothing is ever written); Resp starts as an empty object.
  HttpRec(platform::http::ResponseWriter* w, platform::http::Request* r);
  HttpRec(const HttpRec&) = delete;
  HttpRec& operator=(const HttpRec&) = delete;

  // ---- parameters ----
  // Body first: when Req holds the path, its text form (also the empty text); with remove
  // set and an object body, the root member named exactly key is then deleted. Otherwise the
  // query value; an empty one gives def.
  std::string QryAsStringEx(std::string_view key, std::string_view def, bool remove);
  std::string QryAsString(std::string_view key, std::string_view def = {});
  // Query first (base 10; a value that does not parse gives def); else the body's value at
  // the path (a text that is no number 0, floats truncated, true 1, other kinds 0); def when
  // neither has it.
  int32_t QryAsInt(std::string_view key, int32_t def);
  // As QryAsInt in 64 bits, except that a body text that does not parse gives def.
  int64_t QryAsInt64(std::string_view key, int64_t def);
  // The query text, else the text form of the body's value; def when it does not parse.
  double QryAsFloat64(std::string_view key, double def);
  // The text of QryAsStringEx(key, "", false): empty gives def, a truth word true, else false.
  bool QryAsBool(std::string_view key, bool def);
  // A query text read by the accepted date forms in def's zone (local when def has none);
  // else the body's top-level member by SuperValue::AsDateTime; else def.
  utils::Time QryAsDateTime(std::string_view key, utils::Time def);
  // fn(name, first value) for every query name, in order of first appearance, until false.
  void RangeURLParam(const std::function<bool(const std::string& name, const std::string& value)>& fn) const;
  int64_t GetContentLength() const;  // -1 when not declared
  std::string ClientAddr() const;    // GetHttpClientAddr of the request
  std::pair<bool, utils::Variant> ActionEx(int code, std::span<const utils::Variant> values) const;
  std::pair<bool, utils::Variant> FindEx(int code, std::span<const utils::Variant> values) const;

  // ---- body ----
  // The most of a body that is read into memory as JSON: small enough that a device with little
  // memory can hold it for every connection the listener serves at once. A larger body is not
  // read: the server answers it 413 (request_body.h).
  static constexpr uint64_t kMaxJSONBody = 256 * 1024;
  // The most values such a body may hold: any body whose values take 8 bytes or more each on
  // average fits, and its tree (some 100 bytes a value) stays a small multiple of the body.
  static constexpr size_t kMaxJSONBodyValues = 32 * 1024;

  // Whether the request's Content-Type says JSON (platform::http::IsJSONMediaType: an essence that
  // contains "json" and is not one a browser may send cross-site without a preflight).
  bool BodyIsJSON() const;
  // DecodeRequestBodyAsJSON when BodyIsJSON, and its error; otherwise Req becomes an empty object
  // and the body is not read. A caller answers the error and acts on nothing: Req is absent after
  // a read failure and an empty object after a parse error, which an operation would read as "no
  // arguments".
  [[nodiscard]] utils::Error CheckDecodeBody();
  // Req becomes the parsed body (at most kMaxJSONBody); an empty body is an empty object. A body
  // that cannot be read (too large, cut off, too slow) is returned as the error and leaves Req as
  // it was; a body that is not JSON makes Req an empty object and is returned as the error
  // "请求体不是有效的JSON(位置%d): %s", with the byte offset where reading stopped and the reader's
  // error; so does a body of more than kMaxJSONBodyValues values, before its tree is built
  // ("请求体不是有效的JSON: the body holds more than %d JSON values").
  utils::Error DecodeRequestBodyAsJSON();
  // Whether the body read by DecodeRequestBodyAsJSON held no byte (also before it ran, and for a
  // body that could not be read).
  bool BodyEmpty() const { return !bodyText_ || bodyText_->empty(); }

  // ---- replies ----
  void ResponseBuf(std::string_view bytes);  // as it is, no content type; AfterResponse after writing
  // As ResponseBuf, as a plain-text page ("text/plain; charset=utf-8", ResponseBodyText).
  void ResponseText(std::string_view text);
  // "Content-Type: application/json" and Resp in the EncodeJSONEscape mode; AfterResponse is
  // called also without a writer.
  void ResponseAsJSON();
  void CheckResponseAsJson() { ResponseAsJSON(); }
  // One value: a SuperValue as JSON, a text or bytes as they are, each as application/json;
  // any other single value writes nothing (and still takes the one reply). Zero or an even
  // number of values: key/value pairs set into Resp, then as ResponseAsJSON.
  template <class... Args>
  void ResponseJSONValues(const Args&... values) {
    static_assert(sizeof...(Args) == 1 || sizeof...(Args) % 2 == 0, "kv Pairs 长度必须是双数");
    const utils::Variant list[] = {utils::Variant(), utils::Variant(values)...};
    ResponseJSONValueList(std::span<const utils::Variant>(list).subspan(1));
  }
  // The same over a list; more than one value in an odd count throws std::invalid_argument
  // "kv Pairs 长度必须是双数" before anything is written.
  void ResponseJSONValueList(std::span<const utils::Variant> values);
  // Unguarded: {"code":code,"msg":msg} as application/json whenever there is a writer.
  void ResponseCodeAndMsg(int code, std::string_view msg);
  // Sets key/value pairs into Resp without writing.
  template <class... Args>
  HttpRec& SetValues(const Args&... kv) {
    static_assert(sizeof...(Args) % 2 == 0, "kv Pairs 长度必须是双数");
    const utils::Variant list[] = {utils::Variant(), utils::Variant(kv)...};
    Resp.SetKeyValues(std::span<const utils::Variant>(list).subspan(1));
    return *this;
  }

  std::atomic<int32_t> RespFlag{0};
  platform::http::ResponseWriter* const RespW;
  platform::http::Request* const ReqR;
  SuperValue Req;   // empty until the body is decoded
  SuperValue Resp;  // the reply object
  // true: compact JSON with non-ASCII as \u escapes; false: indented, UTF-8 kept.
  bool EncodeJSONEscape = false;
  utils::Variant TagData;
  std::function<bool(int)> OnAction;
  std::function<bool()> BeforeResponse;
  std::function<void()> AfterResponse;
  ExFunc OnActionEx;
  ExFunc OnFindEx;

 private:
  // The answer-once swap; true for the one caller that may write.
  bool TakeReply();
  void WriteJSON(std::string_view json);
  // Resp as JSON (when there is a writer), then AfterResponse; after TakeReply won.
  void WriteResp();
  const std::string& QueryValue(std::string_view key) const;

  // The body as first read, so that decoding it again parses the same text.
  std::optional<std::string> bodyText_;
};

}  // namespace PrjHttpUtils
