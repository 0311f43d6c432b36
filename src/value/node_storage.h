// NodeStorage: the heap memory a node owns behind its data pointer (texts, bytes and lists that
// setters make or grow), with a small header in front of the data instead of a separate
// control block.
//
// The header counts the nodes that share the storage (a copied text shares its bytes, also
// across documents) and says whether the data is a caller's byte buffer held by a shared_ptr
// (SetBinaryShared) that must be destroyed with it. Counts are atomic: a copy may share the
// text of a node other threads read. Texts are never written after they are shared.
#pragma once

#include <cstddef>
#include <memory>

#include "foundation/variant.h"  // utils::Bytes

namespace qjsvalue::node_storage {

// Fresh storage for bytes of data (8-byte aligned), counted once, or null for no bytes.
void* Allocate(size_t bytes);
// Fresh storage holding the handle on a caller's buffer (the handle is moved in).
void* HoldBuffer(std::shared_ptr<utils::Bytes> buffer);
// The buffer held by storage from HoldBuffer.
const utils::Bytes* HeldBuffer(const void* data);
// One more node shares the storage.
void Retain(void* data);
// One node fewer shares it; the last one frees it (and drops a held buffer).
void Release(void* data);

}  // namespace qjsvalue::node_storage
