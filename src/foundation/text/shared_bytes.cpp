#include "foundation/text/shared_bytes.h"

#include <algorithm>
#include <utility>

namespace utils {

SharedBytes SharedBytes::CopyOf(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return {};
  auto data = std::make_shared_for_overwrite<uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), data.get());
  return SharedBytes(std::move(data), bytes.size());
}

ByteBlock::ByteBlock(size_t capacity)
    : data_(capacity == 0 ? nullptr : std::make_shared_for_overwrite<uint8_t[]>(capacity)), capacity_(capacity) {}

SharedBytes ByteBlock::Share(size_t filled) && {
  filled = std::min(filled, capacity_);
  SharedBytes shared = filled == 0            ? SharedBytes()
                       : filled * 2 < capacity_ ? SharedBytes::CopyOf({data_.get(), filled})
                                               : SharedBytes(std::move(data_), filled);
  data_.reset();
  capacity_ = 0;
  return shared;
}

}  // namespace utils
