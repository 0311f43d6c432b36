// The binary payloads of QjValue (kinds 8 and 9).
#include <algorithm>

#include "value/file_bytes.h"
#include "value/qj_value.h"
#include "value/value_cache.h"

namespace qjsvalue {
namespace {

std::shared_ptr<uint8_t[]> CopyBytes(std::span<const uint8_t> prefix, std::span<const uint8_t> bytes) {
  auto buf = std::make_shared_for_overwrite<uint8_t[]>(prefix.size() + bytes.size());
  std::copy(prefix.begin(), prefix.end(), buf.get());
  std::copy(bytes.begin(), bytes.end(), buf.get() + prefix.size());
  return buf;
}

}  // namespace

std::span<const uint8_t> QjValue::Binary() const {
  if (kind_ != KindBinary && kind_ != KindExt) return {};
  std::span<const uint8_t> payload;
  if (flags_ & kExternalBytes) {
    const auto* bytes = static_cast<const utils::Bytes*>(own_.get());
    payload = std::span<const uint8_t>(bytes->data(), bytes->size());
  } else {
    payload = std::span<const uint8_t>(static_cast<const uint8_t*>(data_), size_);
  }
  if (kind_ == KindExt) return payload.empty() ? payload : payload.subspan(1);
  return payload;
}

size_t QjValue::BinLen() const { return Binary().size(); }

uint8_t QjValue::BinExtType() const {
  if (kind_ != KindExt || size_ == 0) return 0;
  return static_cast<const uint8_t*>(data_)[0];
}

void QjValue::SetExtType(uint8_t type) {
  if (kind_ != KindExt) return;
  const uint8_t prefix[1] = {type};
  auto buf = CopyBytes(prefix, Binary());
  const size_t n = size_ == 0 ? 1 : size_;
  Own(buf, buf.get());
  size_ = static_cast<uint32_t>(n);
}

void QjValue::SetBinary(std::span<const uint8_t> bytes, bool copy) {
  if (kind_ == KindExt && size_ == 0) Reset(KindBinary);  // no type yet: plain bytes
  if (kind_ == KindExt) {
    const uint8_t prefix[1] = {BinExtType()};
    auto buf = CopyBytes(prefix, bytes);
    Own(buf, buf.get());
    size_ = static_cast<uint32_t>(bytes.size() + 1);
    return;
  }
  if (kind_ != KindBinary) return;
  if (!copy && !bytes.empty() && cache_->Holds(bytes.data(), bytes.size())) {
    // Bytes the arena keeps alive may be shared; anything else is copied.
    own_.reset();
    flags_ &= static_cast<uint8_t>(~kExternalBytes);
    data_ = const_cast<uint8_t*>(bytes.data());
  } else if (bytes.empty()) {
    DropPayload();
  } else {
    auto buf = CopyBytes({}, bytes);
    Own(buf, buf.get());
  }
  size_ = static_cast<uint32_t>(bytes.size());
}

void QjValue::SetBinaryShared(std::shared_ptr<utils::Bytes> buffer) {
  if (kind_ == KindExt && size_ == 0) Reset(KindBinary);
  if (kind_ == KindExt) {
    SetBinary(buffer ? std::span<const uint8_t>(*buffer) : std::span<const uint8_t>(), true);
    return;
  }
  if (kind_ != KindBinary) return;
  if (!buffer) {
    DropPayload();
    return;
  }
  Own(std::move(buffer), nullptr);
  flags_ |= kExternalBytes;  // read through the buffer object, which may change size
  size_ = 0;
}

utils::Error QjValue::SaveBinaryToFile(const std::string& path) const {
  if (kind_ != KindBinary && kind_ != KindExt) return {};
  return WriteFileBytes(path, Binary());
}

utils::Error QjValue::SetBinaryFromFile(const std::string& path) {
  if (kind_ != KindBinary && kind_ != KindExt) return {};
  auto [text, err] = ReadFileBytes(path);
  if (err) return err;
  auto bytes = std::make_shared<utils::Bytes>(text->begin(), text->end());
  SetBinaryShared(std::move(bytes));  // nothing else holds the buffer just read
  return {};
}

}  // namespace qjsvalue
