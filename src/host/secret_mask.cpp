#include "host/secret_mask.h"

#include "foundation/secret_text.h"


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
    if (v.IsObject() && utils::IsSecretKey(key) && IsScalar(child)) {
      child.val()->SetString(utils::kSecretMask);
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
