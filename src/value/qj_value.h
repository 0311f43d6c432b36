// QjValue: one node of the value tree through which every configuration and message is read
// and written.
//
// A node has a kind (value_kind.h), a sub-kind mark (ExtType), an 8-byte scalar (simpleV, the
// payload of kinds 4 to 7), a text or byte payload (kinds 2, 3, 8, 9) and a list: ordered
// members (kind 0, duplicate keys allowed, first match wins) or elements (kind 1). Children are
// referenced, never embedded; one node may hang in several places and in several documents.
//
// Ownership. Every node lives in a ValueCache (value_cache.h), its home arena, and stays valid
// while that arena lives. An arena lives while a ValueRef handle refers to one of its nodes or
// while another arena links one of its nodes (attaching a node of another arena pins that
// arena). The five shared nodes (SharedNull ... SharedInf) belong to no arena and never change:
// every setter leaves them as they are.
//
// Texts read from JSON stay escaped: string values as KindRawString, keys as written. Keys are
// unescaped all at once the first time a lookup misses (VObject::UnEscapestrs), raw strings the
// first time their text is asked for (StrValue). Reading therefore changes a tree: one thread
// uses a tree at a time.
//
// Storage: lists and texts read from JSON sit in arena memory; texts and lists that setters make
// or grow are owned by the node and released when it is reset, so repeated updates of a
// long-lived document do not grow it.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "foundation/error.h"
#include "foundation/variant.h"
#include "value/value_kind.h"

namespace qjsvalue {

class QjValue;
class ValueCache;

// One member of an object: the key (stored form, escaped until the keys are unescaped) and the
// value node (may be empty).
struct strkv {
  std::string_view K;
  QjValue* V = nullptr;
};

// The member list of an object node, seen through the node. Lookups compare keys byte for byte;
// while the keys are still in stored form and the key asked for holds no backslash, a first pass
// compares the stored keys, and only a miss unescapes every key (once) and compares again.
class VObject {
 public:
  explicit VObject(QjValue& node) : n_(node) {}

  bool keysUnescaped() const;
  size_t Count() const;
  std::span<strkv> Members() const;

  QjValue* ValueByName(std::string_view key) const;
  int indexByName(std::string_view key) const;
  void Remove(std::string_view key);
  QjValue* ExtractValue(std::string_view key);
  void UnEscapestrs();

 private:
  QjValue& n_;
};

class QjValue {
 public:
  // A detached node of the kind; used by the arena and for the shared nodes.
  constexpr explicit QjValue(ValueType kind, bool shared = false)
      : kind_(kind), flags_(shared ? kShared : uint8_t{0}) {}
  QjValue(const QjValue&) = delete;
  QjValue& operator=(const QjValue&) = delete;

  ValueType Type() const { return kind_; }
  uint8_t ExtType() const { return ext_type_; }
  // Sets the sub-kind mark (binary: ExtObjectId, ExtDecimal128; codecs use others).
  void MarkExtType(uint8_t ext) {
    if (!IsShared()) ext_type_ = ext;
  }
  bool IsShared() const { return (flags_ & kShared) != 0; }

  // The arena this node lives in (null for the shared nodes), and the arena it owns: set only on
  // the first node of an arena, its root.
  ValueCache* HomeCache() const { return cache_; }
  ValueCache* OwnerCache() const;

  // Turns the node into an empty node of the kind. The scalar keeps its bytes; an object or array
  // reset to its own kind keeps its list storage. No effect on a shared node.
  void Reset(ValueType kind);
  // Empties the payload but keeps the kind. On an arena's root, every other node of the arena is
  // released for reuse when no handle or other document refers into the arena.
  void Clear();

  // The scalar: kinds 4 (Int64V), 6 and 7 (DoubleV) use all eight bytes, kind 5 (FloatV) the first
  // four. SetFloatV writes only those four.
  uint64_t simpleV() const { return simple_; }
  void SetSimpleV(uint64_t bits) {
    if (!IsShared()) simple_ = bits;
  }
  int64_t Int64V() const { return static_cast<int64_t>(simple_); }
  double DoubleV() const;
  float FloatV() const;
  void SetInt64V(int64_t v) { SetSimpleV(static_cast<uint64_t>(v)); }
  void SetDoubleV(double v);
  void SetFloatV(float v);

  // The text of kinds 2 and 3 as stored (escaped for kind 3); empty for other kinds.
  std::string_view fstrvalue() const;
  // The text of a string: kind 3 is unescaped in place and becomes kind 2. Other kinds: empty.
  std::string_view StrValue();
  // Stores a copy of the text (the kind is not changed; use on kinds 2 and 3).
  void SetText(std::string_view text);
  // Gives this node the same text as src, sharing its storage (texts never change in place).
  void ShareText(const QjValue& src);

  // Members (kind 0) and elements (kind 1); empty spans for other kinds.
  VObject fobject() { return VObject(*this); }
  std::span<strkv> Members() const;
  std::span<QjValue* const> Elements() const;
  size_t Count() const { return (kind_ == KindObject || kind_ == KindArray) ? size_ : 0; }

  // List editing on a node of the right kind (callers reset it first); keys are copied.
  void AppendMember(std::string_view key, QjValue* node);
  void SetMemberValue(size_t i, QjValue* node);
  void RemoveMember(size_t i);
  void AppendElement(QjValue* node);
  void SetElement(size_t i, QjValue* node);
  void InsertElement(size_t i, QjValue* node);
  void RemoveElement(size_t i);

  // Attach a ready-made node (linked, not copied). SetKeyValue on an array with a key that reads
  // as a decimal integer other than -1 sets the element at the low 32 bits of it; otherwise the
  // node becomes an object and the member under the key is replaced or appended. SetIndexValue
  // makes the node an array and replaces the element at the index, or appends when the index is
  // outside the list. Both leave the shared nodes unchanged.
  void SetKeyValue(std::string_view key, QjValue* node);
  void SetIndexValue(int32_t index, QjValue* node);

  // Binary payloads. Kind 8: the payload; kind 9: the first byte is the extension type and the
  // rest the data. Other kinds: empty, 0, and the setters do nothing.
  std::span<const uint8_t> Binary() const;
  size_t BinLen() const;
  uint8_t BinExtType() const;
  void SetExtType(uint8_t type);
  // Copies the bytes into the node. With copy false the bytes are still copied unless they
  // already live in this node's arena: a node never points into a caller's buffer.
  void SetBinary(std::span<const uint8_t> bytes, bool copy);
  // Kind 8: the payload becomes the caller's buffer itself, shared (later changes of the buffer
  // show through the node); kind 9: as SetBinary.
  void SetBinaryShared(std::shared_ptr<utils::Bytes> buffer);
  utils::Error SaveBinaryToFile(const std::string& path) const;
  utils::Error SetBinaryFromFile(const std::string& path);

  // Reads one JSON value into this node itself (json_reader.h).
  utils::Error LoadFromJson(std::string_view json, bool share);

 private:
  friend class VObject;
  friend class ValueCache;
  friend class JsonBuilder;

  static constexpr uint8_t kShared = 1;
  static constexpr uint8_t kKeysUnescaped = 2;
  static constexpr uint8_t kExternalBytes = 4;  // own_ holds a caller's utils::Bytes

  void DropPayload();
  void Own(std::shared_ptr<void> storage, void* data);
  void LinkChild(const QjValue* child);
  void GrowList(size_t entry_size);
  std::span<QjValue*> MutableElements() const;
  // Points the node at arena memory the reader filled (lists and texts read from JSON).
  void SetArenaText(const char* data, size_t size);
  void SetArenaList(void* data, size_t count);

  ValueType kind_;
  uint8_t ext_type_ = 0;
  uint8_t flags_;
  uint32_t size_ = 0;  // text length or list length
  uint32_t cap_ = 0;   // list capacity
  ValueCache* cache_ = nullptr;
  uint64_t simple_ = 0;
  void* data_ = nullptr;        // text bytes or list entries
  std::shared_ptr<void> own_;  // heap storage behind data_ when the node owns it
};

// The five process-wide read-only nodes. Literals read from JSON are these nodes.
extern QjValue SharedNull;
extern QjValue SharedTrue;
extern QjValue SharedFalse;
extern QjValue SharedNaN;
extern QjValue SharedInf;

// The shared node of kind 10 to 14; null for other kinds.
QjValue* SharedNodeOf(ValueType kind);

}  // namespace qjsvalue
