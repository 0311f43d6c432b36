#include "value/node_storage.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace qjsvalue::node_storage {
namespace {

struct Header {
  std::atomic<uint32_t> refs;
  uint32_t holds_buffer;  // the data is a std::shared_ptr<utils::Bytes>
};
static_assert(sizeof(Header) == 8);

Header* HeaderOf(const void* data) {
  return reinterpret_cast<Header*>(static_cast<std::byte*>(const_cast<void*>(data)) - sizeof(Header));
}

void* Make(size_t bytes, bool holds_buffer) {
  auto* mem = static_cast<std::byte*>(::operator new(sizeof(Header) + bytes));
  auto* h = new (mem) Header{};
  h->refs.store(1, std::memory_order_relaxed);
  h->holds_buffer = holds_buffer ? 1 : 0;
  return mem + sizeof(Header);
}

using BufferHandle = std::shared_ptr<utils::Bytes>;

}  // namespace

void* Allocate(size_t bytes) { return bytes == 0 ? nullptr : Make(bytes, false); }

void* HoldBuffer(std::shared_ptr<utils::Bytes> buffer) {
  void* data = Make(sizeof(BufferHandle), true);
  new (data) BufferHandle(std::move(buffer));
  return data;
}

const utils::Bytes* HeldBuffer(const void* data) { return static_cast<const BufferHandle*>(data)->get(); }

void Retain(void* data) {
  if (data != nullptr) HeaderOf(data)->refs.fetch_add(1, std::memory_order_relaxed);
}

void Release(void* data) {
  if (data == nullptr) return;
  Header* h = HeaderOf(data);
  if (h->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (h->holds_buffer) static_cast<BufferHandle*>(data)->~BufferHandle();
  h->~Header();
  ::operator delete(h);
}

}  // namespace qjsvalue::node_storage
