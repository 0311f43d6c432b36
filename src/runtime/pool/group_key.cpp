#include "runtime/pool/group_key.h"

#include "foundation/core/utf8.h"

namespace utils {

std::string GroupKeyText(const Variant& key, size_t max_chars) {
  const std::string text = key.String();
  size_t pos = 0;
  for (size_t n = 0; n < max_chars && pos < text.size(); ++n) pos += DecodeRune(text, pos).size;
  return text.substr(0, pos);
}

}  // namespace utils
