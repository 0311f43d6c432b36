#include "host/plugs/secret_mask.h"

#include "foundation/text/secret_text.h"

namespace plgbase {
namespace {

// Trees read from JSON are never deeper; deeper hand-made ones are masked as far as this.
constexpr int kMaxDepth = 512;

bool IsText(const wrapper::SuperValue& v) { return v.IsString(); }

bool IsScalar(const wrapper::SuperValue& v) {
  const qjsvalue::ValueType k = v.Type();
  return k == qjsvalue::KindString || k == qjsvalue::KindRawString || k == qjsvalue::KindInt ||
         k == qjsvalue::KindFloat || k == qjsvalue::KindDouble;
}

void MaskTree(const wrapper::SuperValue& v, int depth);

// A secret member's value: a scalar, or each scalar of an array (a header map's list of values);
// an object in it is walked as any other.
void MaskSecretValue(const wrapper::SuperValue& v, int depth) {
  if (IsScalar(v)) {
    v.val()->SetString(utils::kSecretMask);
    return;
  }
  if (!v.IsArray()) return MaskTree(v, depth);
  if (depth > kMaxDepth) return;
  v.Range([&](std::string_view, const wrapper::SuperValue& element) {
    MaskSecretValue(element, depth + 1);
    return true;
  });
}

void MaskTree(const wrapper::SuperValue& v, int depth) {
  if (depth > kMaxDepth) return;
  if (IsText(v)) {
    const std::string text = v.String();
    const std::string masked = utils::MaskSecretText(text);
    if (masked != text) v.val()->SetString(masked);
    return;
  }
  if (!v.IsObject() && !v.IsArray()) return;
  v.Range([&](std::string_view key, const wrapper::SuperValue& child) {
    if (v.IsObject() && utils::IsSecretKey(key) && (IsScalar(child) || child.IsArray())) {
      MaskSecretValue(child, depth + 1);
    } else {
      MaskTree(child, depth + 1);
    }
    return true;
  });
}

}  // namespace

wrapper::SuperValue MaskSecrets(const wrapper::SuperValue& value) {
  wrapper::SuperValue copy = value.Clone();
  MaskTree(copy, 0);
  return copy;
}

}  // namespace plgbase
