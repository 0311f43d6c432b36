// utils::SharedBytes: an immutable byte buffer shared by all of its holders. Copying one copies a
// reference, never the bytes, so one buffer can wait in any number of queues at once; the bytes
// are freed with the last holder. An empty SharedBytes holds nothing.
//
// utils::ByteBlock: room for bytes that is left uninitialised (no zero-fill), filled once, by a
// read as a rule, and then turned into the SharedBytes of the bytes filled in. A block filled to
// less than half of its room hands on an exact-size copy instead, so that a short read into a
// large block never keeps the large block alive in a queue.
//
//   utils::ByteBlock block(64 * 1024);
//   size_t n = read(fd, block.room().data(), block.room().size());
//   utils::SharedBytes bytes = std::move(block).Share(n);
//
// Neither type is safe for concurrent change; a SharedBytes may be read and copied from any
// number of threads, as a std::shared_ptr may.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace utils {

class SharedBytes {
 public:
  SharedBytes() = default;
  // A copy of bytes (nothing held for none).
  static SharedBytes CopyOf(std::span<const uint8_t> bytes);

  std::span<const uint8_t> span() const { return {data_.get(), size_}; }
  const uint8_t* data() const { return data_.get(); }
  const uint8_t* begin() const { return data_.get(); }
  const uint8_t* end() const { return data_.get() + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The holders of these bytes, this one included (0 when nothing is held).
  long use_count() const { return data_.use_count(); }

 private:
  friend class ByteBlock;
  SharedBytes(std::shared_ptr<const uint8_t[]> data, size_t size) : data_(std::move(data)), size_(size) {}

  std::shared_ptr<const uint8_t[]> data_;
  size_t size_ = 0;
};

class ByteBlock {
 public:
  ByteBlock() = default;
  explicit ByteBlock(size_t capacity);

  size_t capacity() const { return capacity_; }
  // The room to fill; its bytes are indeterminate until written.
  std::span<uint8_t> room() { return {data_.get(), capacity_}; }
  // The first filled bytes of the room (at most its capacity); the block is empty afterwards.
  SharedBytes Share(size_t filled) &&;

 private:
  std::shared_ptr<uint8_t[]> data_;
  size_t capacity_ = 0;
};

}  // namespace utils
