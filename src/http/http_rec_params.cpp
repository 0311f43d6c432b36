// HttpRec: the request's parameters from the URL query and the decoded body.
#include <algorithm>

#include "foundation/text/date_helpers.h"
#include "foundation/text/strings.h"
#include "foundation/text/variant_convert.h"
#include "http/http_rec.h"
#include "http/http_reply.h"
#include "wrapper/strict_number.h"

namespace PrjHttpUtils {
namespace {

const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

}  // namespace

const std::string& HttpRec::QueryValue(std::string_view key) const {
  return ReqR != nullptr ? ReqR->query.Get(key) : EmptyText();
}

std::string HttpRec::QryAsStringEx(std::string_view key, std::string_view def, bool remove) {
  if (const SuperValue v = Req.ValueByPath(key)) {
    std::string text = v.CompactString();
    if (remove && Req.IsObject()) Req.RemoveKey(key);
    return text;
  }
  const std::string& q = QueryValue(key);
  return q.empty() ? std::string(def) : q;
}

std::string HttpRec::QryAsString(std::string_view key, std::string_view def) { return QryAsStringEx(key, def, false); }

int32_t HttpRec::QryAsInt(std::string_view key, int32_t def) {
  if (const std::string& q = QueryValue(key); !q.empty()) {
    const auto n = utils::StrconvParseInt(q, 10, 32);
    return n.err == utils::NumErr::None ? static_cast<int32_t>(n.value) : def;
  }
  return Req.IntByPath(key, def);
}

int64_t HttpRec::QryAsInt64(std::string_view key, int64_t def) {
  if (const std::string& q = QueryValue(key); !q.empty()) {
    const auto n = utils::StrconvParseInt(q, 10, 64);
    return n.err == utils::NumErr::None ? n.value : def;
  }
  return Req.Int64ByPath(key, def);
}

double HttpRec::QryAsFloat64(std::string_view key, double def) {
  std::string text = QueryValue(key);
  if (text.empty()) {
    if (!Req) return def;
    text = Req.StringByPath(key, "");
  }
  return wrapper::StrictFloat64(text).value_or(def);
}

bool HttpRec::QryAsBool(std::string_view key, bool def) {
  const std::string text = QryAsStringEx(key, "", false);
  return text.empty() ? def : utils::IsTruthWord(text);
}

utils::Time HttpRec::QryAsDateTime(std::string_view key, utils::Time def) {
  if (const std::string& q = QueryValue(key); !q.empty()) {
    return utils::TryStrToTime(q, def.zone().IsNone() ? utils::Zone::Local() : def.zone(), def);
  }
  return Req ? Req.AsDateTime(key, def) : def;
}

void HttpRec::RangeURLParam(const std::function<bool(const std::string&, const std::string&)>& fn) const {
  if (ReqR == nullptr) return;
  const auto& pairs = ReqR->query.Pairs();
  for (size_t i = 0; i < pairs.size(); ++i) {
    const std::string& name = pairs[i].first;
    const bool seen = std::any_of(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(i),
                                  [&](const auto& p) { return p.first == name; });
    if (!seen && !fn(name, pairs[i].second)) return;
  }
}

int64_t HttpRec::GetContentLength() const { return ReqR != nullptr ? ReqR->content_length : -1; }

std::string HttpRec::ClientAddr() const { return ReqR != nullptr ? GetHttpClientAddr(*ReqR) : std::string(); }

std::pair<bool, utils::Variant> HttpRec::ActionEx(int code, std::span<const utils::Variant> values) const {
  if (!OnActionEx) return {false, {}};
  return OnActionEx(code, values);
}

std::pair<bool, utils::Variant> HttpRec::FindEx(int code, std::span<const utils::Variant> values) const {
  if (!OnFindEx) return {false, {}};
  return OnFindEx(code, values);
}

}  // namespace PrjHttpUtils
