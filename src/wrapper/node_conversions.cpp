#include "wrapper/node_conversions.h"

#include <limits>

#include "foundation/text/date_helpers.h"
#include "value/json_writer.h"
#include "value/ole_date.h"
#include "value/tree_handle.h"

namespace wrapper {

using qjsvalue::QjValue;
using utils::Variant;

namespace {


}  // namespace

utils::Variant qjvalueToVar(QjValue* node) {
  if (node == nullptr) return {};
  switch (node->Type()) {
    case qjsvalue::KindObject:
    case qjsvalue::KindArray: {
      std::string json;
      qjsvalue::Value2Json(node, qjsvalue::EscapeNone, false, json);
      return Variant(std::move(json));
    }
    case qjsvalue::KindInt: return Variant(node->Int64V());
    case qjsvalue::KindFloat: return Variant(static_cast<double>(node->FloatV()));
    case qjsvalue::KindDouble: return Variant(node->DoubleV());
    // The literals Inf and NaN are numbers, not texts (a database must refuse them as numbers).
    case qjsvalue::KindInf: return Variant(std::numeric_limits<double>::infinity());
    case qjsvalue::KindNaN: return Variant(std::numeric_limits<double>::quiet_NaN());
    case qjsvalue::KindDateTime: return Variant(QjCommonLib::ToTime(node->DoubleV()));
    case qjsvalue::KindBinary: {
      const auto bytes = node->Binary();
      return Variant(utils::Bytes(bytes.begin(), bytes.end()));
    }
    case qjsvalue::KindNull: return {};
    case qjsvalue::KindTrue: return Variant(true);
    case qjsvalue::KindFalse: return Variant(false);
    default: return Variant(node->String());
  }
}

utils::Time qjvalueToDateTime(QjValue* node, utils::Time d) {
  if (node == nullptr) return d;
  if (IsTextNode(node)) {
    const utils::Zone zone = d.zone().IsNone() ? utils::Zone::UTC() : d.zone();
    return utils::TryStrToTime(node->String(), zone, d);
  }
  if (node->Type() == qjsvalue::KindDateTime) return QjCommonLib::ToTime(node->DoubleV());
  return d;
}

utils::Time valAsDateTime(QjValue* node, utils::Time d) {
  if (node == nullptr || IsTextNode(node)) return qjvalueToDateTime(node, d);
  if (node->Type() == qjsvalue::KindInt) {
    return utils::LocationCopy(utils::Time::FromUnix(node->Int64V(), 0, utils::Zone::UTC()), d);
  }
  return QjCommonLib::ToTime(node->DateTime());
}

bool qjvalueEqV(QjValue* node, const utils::Variant& v) {
  if (v.IsNone()) return node == nullptr;
  if (node == nullptr) return false;
  switch (v.kind()) {
    case Variant::Kind::Bool: return node->Bool() == *v.Get<bool>();
    case Variant::Kind::Float64: return node->Double() == *v.Get<double>();
    case Variant::Kind::Float32: return node->Float() == *v.Get<float>();
    case Variant::Kind::Time: return qjvalueToDateTime(node, utils::ZeroTime) == *v.Get<utils::Time>();
    case Variant::Kind::String: return node->String() == *v.Get<std::string>();
    case Variant::Kind::Tree: {
      qjsvalue::ValueRef other = qjsvalue::NodeOf(*v.Get<utils::TreeRef>());
      return other && node->String() == other->String();
    }
    default:
      if (v.IsSignedInt()) return node->Int() == v.AsInt64();
      if (v.IsUnsignedInt()) return node->Int() == static_cast<int64_t>(v.AsUInt64());
      return false;
  }
}

}  // namespace wrapper
