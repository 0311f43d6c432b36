// QjValue: one node of the value tree through which every configuration and message is read
// and written.
//
// A node has a kind (value_kind.h), a sub-kind mark (ExtType), an 8-byte scalar (simpleV, the
// payload of kinds 4 to 7), a text or byte payload (kinds 2, 3, 8, 9) and a list: ordered
// members (kind 0, duplicate keys allowed, first match wins) or elements (kind 1). Children are
// referenced, never embedded; one node may hang in several places and in several documents.
//
// Ownership. Every node lives in a ValueCache (value_cache.h), its home arena. A node counts the
// list entries and ValueRef handles that refer to it and is released (its slot reused) when the
// count drops to zero; the arena lives while a handle refers to one of its nodes or another
// arena's node links one of them. Replacing, removing or resetting a member therefore releases
// what only that member held, also a linked document of its own. The five shared nodes
// (SharedNull ... SharedInf) belong to no arena and never change: every setter leaves them as
// they are.
//
// Texts read from JSON stay escaped: string values as KindRawString, keys as written. Readers
// resolve escapes into the text they return and never write the tree, so one tree may be read
// from many threads at once: every reader, lookup, writer to text or bytes (ToJson, ToMsgPack,
// ToBson), Equal, and the source side of clone, CopyFrom and AddFrom. Everything that changes a
// node (the setters, Reset, Clear, the loaders, UnEscapestrs, MergeWith and the receiving side of
// the copies) needs a tree of one's own: no other thread may read or write it meanwhile. Handles
// (ValueRef) may be copied and dropped on any thread.
//
// Storage: lists and texts read from JSON sit in arena memory; texts, keys and lists that
// setters make or grow are owned by the node and released when it is reset or released, so
// repeated updates of a long-lived document do not grow it. A copy (clone, CopyFrom) never refers
// to memory of the source's arena: it copies the texts and keys it takes from there.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/core/error.h"
#include "foundation/variant/date_time.h"
#include "foundation/variant/variant.h"
#include "value/owned_storage.h"
#include "value/value_kind.h"

namespace qjsvalue {

class QjValue;
class Releaser;
class ValueCache;
class ValueRef;

// A path: names followed one after the other from a node (ValueByName at each step).
using NamePath = std::span<const std::string_view>;

// What a merge callback decides for a member present on both sides; other answers keep.
using MergeOp = uint8_t;
inline constexpr MergeOp MergeKeep = 0;
inline constexpr MergeOp MergeReplace = 1;
inline constexpr MergeOp MergeCombine = 2;
// (path of the member, "a/x" below the top level; existing node; new node) -> decision.
using MergeFunc = std::function<MergeOp(std::string_view path, QjValue* existing, QjValue* incoming)>;

// One member of an object: the key (stored form, escaped until the keys are unescaped) and the
// value node (may be empty).
struct strkv {
  std::string_view K;
  QjValue* V = nullptr;
};

// The member list of an object node, seen through the node. Keys are all in stored form (as read
// from JSON, escapes in place) or, once keysUnescaped, all plain text (keys read from the binary
// codecs and YAML, and every list a setter gave a key with a backslash). Lookups take plain text
// and compare it with each key's plain form, byte for byte; a stored key is decoded on the fly.
class VObject {
 public:
  explicit VObject(QjValue& node) : n_(node) {}

  bool keysUnescaped() const;
  size_t Count() const;
  std::span<strkv> Members() const;

  QjValue* ValueByName(std::string_view key) const;
  int indexByName(std::string_view key) const;
  // The key of member i unescaped (into scratch when it holds an escape); the tree is not changed.
  std::string_view PlainKey(size_t i, std::string& scratch) const;
  void Remove(std::string_view key);
  ValueRef ExtractValue(std::string_view key);
  // Unescapes every stored key in place, once (a change of the tree: see the thread rules above).
  void UnEscapestrs();
  // Readies the list for key as a caller gives it (plain text, not read from JSON) before it is
  // looked up to be set and stored: a key with a backslash is not its own stored form, so the
  // stored keys turn plain first (once). Every setter that takes a key goes through it, so a key
  // set is found again, set twice keeps one member and is written as the text it is.
  void TakePlainKey(std::string_view key);

 private:
  QjValue& n_;
};

class QjValue {
 public:
  // A detached node of the kind; used by the arena and for the shared nodes.
  constexpr explicit QjValue(ValueType kind, bool shared = false, uint32_t links = 0)
      : kind_(kind), flags_(shared ? kShared : uint8_t{0}), refs_(links) {}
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
  // Setting the scalar drops a kept number text (NumberText).
  uint64_t simpleV() const { return simple_; }
  void SetSimpleV(uint64_t bits) {
    if (IsShared()) return;
    simple_ = bits;
    if (kind_ == KindDouble) DropPayload();
  }
  int64_t Int64V() const { return static_cast<int64_t>(simple_); }
  double DoubleV() const;
  float FloatV() const;
  void SetInt64V(int64_t v) { SetSimpleV(static_cast<uint64_t>(v)); }
  void SetDoubleV(double v);
  void SetFloatV(float v);
  // The decimal text a double node was read from (JSON) when the double does not keep that
  // number (QjCommonLib::DoubleKeepsNumber): the shortest text of the double is another number
  // (an integer beyond 64 bits, a DECIMAL(65,30) value, 0.10000000000000001) or the number is
  // beyond a double's normal range. Empty for every other node. Text forms
  // (String, the JSON writer) and copies keep it; setting the node's value drops it.
  std::string_view NumberText() const;
  // The text the JSON reader kept for a double node: NumberText's, or the text of a number of
  // more than 15 significant digits that the double keeps, where keeping it cost no copy (see
  // json_reader.h). Empty for every other node.
  std::string_view ReadNumberText() const;

  // The text of kinds 2 and 3 as stored (escaped for kind 3); empty for other kinds.
  std::string_view fstrvalue() const;
  // The text of a string with escapes resolved (kind 3: decoded into scratch when it holds an
  // escape; the node is not changed). Other kinds: empty.
  std::string_view PlainText(std::string& scratch) const;
  // Stores a copy of the text (the kind is not changed; use on kinds 2 and 3).
  void SetText(std::string_view text);
  // Gives this node the same text as src, sharing its storage (texts never change in place).
  void ShareText(const QjValue& src);
  // Points the text at bytes this node's arena keeps (a reader's copy of its input); bytes the
  // arena does not hold are copied into it first. Text of another arena is copied (ShareText).
  void ShareArenaText(std::string_view text);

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
  // Appends the node's JSON text: indented or compact, in the escape style, dates as /Date(ms)/
  // or as local date texts (json_writer.h).
  void ToJson(bool indented, uint8_t escape_style, bool slash_dates, std::string& dst);

  // The binary and YAML codecs (msgpack_codec.h, bson_codec.h, yaml_reader.h). The loaders clear
  // the node and read into it; after an error it keeps what was read before. With share, texts
  // and bytes may refer into one copy of the input that the node's arena keeps.
  utils::Error LoadFromMsgPack(std::span<const uint8_t> data, bool share);
  void ToMsgPack(utils::Bytes& dst);
  utils::Error LoadFromBson(std::span<const uint8_t> data, bool share);
  void ToBson(utils::Bytes& dst);
  utils::Error LoadFromYaml(std::string_view text);

  // ---- Reading (node_read.cpp) ----
  // None of the readers fails. String: texts as they are (a raw string unescaped), numbers in decimal (floats in their shortest positional form), dates as local
  // "YYYY-MM-DD hh:mi:ss", objects and arrays as indented JSON, null/true/false as words; ext,
  // NaN and Inf give "". Int: texts read as decimal integers (0 when not one); floats and day
  // counts truncated toward zero and saturated at the 64-bit limits (NaN gives 0); true 1.
  // Double/Float: texts read as decimal numbers (0 when not one). Bool: a text equal to "true"
  // in any case; kinds 4 to 7 whether the eight scalar bytes read as a positive signed integer;
  // true. DateTime: a text "YYYY-MM-DDThh:mi:ssZ", "YYYY-MM-DD hh:mi:ss" or "YYYY/MM/DD hh:mi:ss"
  // (UTC) as a day count, numbers as day counts, anything else -1. GoTime: the same as an instant
  // (texts in UTC; numbers through ToTime), the zero time otherwise.
  std::string String();
  int64_t Int();
  double Double();
  float Float();
  bool Bool();
  double DateTime();
  utils::Time GoTime();

  // Lookup; a missing child gives null. On an object the first member of the name; on an array
  // the element whose position the name gives in decimal.
  QjValue* ValueByName(std::string_view name);
  QjValue* Find(std::string_view name) { return ValueByName(name); }
  QjValue* ValueByPath(NamePath names);  // the node itself for an empty path
  QjValue* ValueByIndex(int index);       // member value or element number index
  std::string_view KeyNameByIndex(int index) const;  // stored key of member index; "" otherwise
  // (key unescaped, value) of member index, ("", element) on arrays, ("", null).
  std::pair<std::string, QjValue*> Items(int index);
  // Calls fn for each member (stored key) or element ("" key) until it answers false.
  void Visit(const std::function<bool(std::string_view key, QjValue* node)>& fn);

  // Typed readers: the reader above applied to the node found, or the default when none is.
  std::string StringByPath(std::string_view def, NamePath names);
  std::string StringByName(std::string_view name, std::string_view def);
  std::string AsString(std::string_view name, std::string_view def) { return StringByName(name, def); }
  std::string StringByIndex(int index, std::string_view def);
  int64_t IntByPath(int64_t def, NamePath names);
  int32_t IntByName(std::string_view name, int32_t def);  // the low 32 bits
  int32_t AsInt(std::string_view name, int32_t def) { return IntByName(name, def); }
  int64_t AsInt64(std::string_view name, int64_t def);
  int32_t IntByIndex(int index, int32_t def);
  bool BoolByPath(bool def, NamePath names);
  bool BoolByName(std::string_view name, bool def);
  bool AsBool(std::string_view name, bool def) { return BoolByName(name, def); }
  bool BoolByIndex(int index, bool def);
  float FloatByPath(float def, NamePath names);
  float FloatByName(std::string_view name, float def);
  float AsFloat(std::string_view name, float def) { return FloatByName(name, def); }
  float FloatByIndex(int index, float def);
  double DoubleByPath(double def, NamePath names);
  double DoubleByName(std::string_view name, double def);
  double AsDouble(std::string_view name, double def) { return DoubleByName(name, def); }
  double DoubleByIndex(int index, double def);
  double DateTimeByPath(double def, NamePath names);
  double AsDateTime(std::string_view name, double def);
  utils::Time GoTimeByPath(utils::Time def, NamePath names);
  // The default goes through the day-count conversion and back, also for a missing key (so the
  // zero time comes back as 1899-12-30 00:00 local).
  utils::Time TimeByName(std::string_view name, utils::Time def);

  // ---- Setting (node_edit.cpp); a shared node never changes ----
  void SetString(std::string_view text);   // becomes kind 2
  void SetInt(int64_t v);                  // a string keeps its kind and takes the digits
  void SetFloat(float v);                  // becomes kind 5
  void SetDouble(double v);                // kinds 6 and 7 keep their kind
  void SetTime(utils::Time t);             // kinds 6 and 7 keep their kind, others become 7
  void SetDelphiTime(double day_count);    // as SetTime
  void SetBool(bool v);                    // kinds 4 to 10: the scalar becomes 1 or 0

  // The member under key, of the kind: an array with a decimal key other than -1 gives the
  // element there; anything else that is not an object becomes an empty object; a missing member
  // is appended, a shared or empty member replaced by a new node, a member of another kind reset
  // in place. New nodes come from arena, or from this node's own arena when arena is null. On a
  // shared receiver the result is a new node attached nowhere (the handle keeps it alive).
  ValueRef SetKeyCached(std::string_view key, ValueType kind, ValueCache* arena);
  // The step of SetKeyCached after the lookup, on an object: i is the position of key's member
  // (-1 when there is none; readers find it through their own index of the keys).
  ValueRef SetMemberCached(int i, std::string_view key, ValueType kind, ValueCache* arena);
  ValueRef SetKey(std::string_view key, ValueType kind);
  // The element at index, of the kind (the node becomes an array first); an index outside the
  // list appends.
  ValueRef SetIndexCached(int index, ValueType kind, ValueCache* arena);
  ValueRef SetIndex(int index, ValueType kind);
  // A new node inserted at index (negative counts as 0; at or past the end appends); kinds 10 to
  // 14 insert the shared node.
  ValueRef InsertValue(int index, ValueType kind);
  ValueRef Append(ValueType kind);
  void RemoveKey(std::string_view key);
  ValueRef ExtractValue(std::string_view key);
  void RemoveIndex(int index);
  // The node at the path, of the kind at its end: missing members are created as objects on the
  // way, scalars on the way become objects, numeric names index arrays.
  ValueRef ForcePath(ValueType kind, NamePath names);

  void SetKeyString(std::string_view key, std::string_view v);
  void SetKeyInt(std::string_view key, int64_t v);
  void SetKeyFloat(std::string_view key, float v);
  void SetKeyDouble(std::string_view key, double v);
  void SetKeyTime(std::string_view key, utils::Time v);
  void SetKeyBool(std::string_view key, bool v);  // attaches SharedTrue or SharedFalse
  void SetIndexString(int index, std::string_view v);
  void SetIndexInt(int index, int64_t v);
  void SetIndexFloat(int index, float v);
  void SetIndexDouble(int index, double v);
  void SetIndexTime(int index, utils::Time v);
  void SetIndexBool(int index, bool v);  // an element node of kind 11 or 12

  // ---- Copying, comparing, merging (node_copy.cpp, node_merge.cpp) ----
  // Deep copy; nodes come from arena (null: the copy's root gets an arena of its own and its
  // descendants share it). true/false/NaN/Inf are shared; texts are shared when the node owns
  // them or they live in the copy's arena, else copied; keys and binary payloads are copied.
  ValueRef clone(ValueCache* arena);
  ValueRef Clone(bool use_arena);
  // Makes this node a deep copy of source (kind and content). Copying a node into itself does
  // nothing.
  void CopyFrom(QjValue* source, ValueCache* arena);
  // Appends copies of source's members or elements without resetting this node.
  void AddFrom(QjValue* source, ValueCache* arena);
  // Copies what a node holds besides its list (sub-kind, scalar, text shared, bytes copied) from
  // src, a node of the same kind.
  void CopyLeafFrom(const QjValue& src);
  // Deep equality; a string and a raw string compare ignoring case, integers and floats by value.
  bool Equal(QjValue* other);
  // Merges source into this node (both objects or both arrays). Arrays: source elements not yet
  // present are appended as copies. Objects: new members are appended as copies; for members on
  // both sides fn decides (no fn: combine): keep, replace with a copy, or combine (objects and
  // arrays merge recursively, two scalars become an array of both).
  void MergeWith(QjValue* source, const MergeFunc& fn);

  // ---- Host values (host_value_store.cpp) ----
  // Stores a dynamic value: this node itself, the member under key, or the element at index takes
  // it, the node kind following the value's kind (booleans as the shared nodes, integers as kind 4,
  // float 5, double 6, text 2, bytes 8, time 7, lists arrays, maps and records objects, a tree
  // handle linked). Nothing is reported; what cannot be stored is passed over.
  void SetValue(const utils::Variant& v);
  void SetKeyvalue(std::string_view key, const utils::Variant& v, ValueCache* cache);
  void SetIndexvalue(int32_t index, const utils::Variant& v, ValueCache* cache);

 private:
  friend class VObject;
  friend class ValueCache;
  friend class ValueRef;
  friend class Releaser;
  friend class JsonBuilder;

  static constexpr uint8_t kShared = 1;
  static constexpr uint8_t kKeysUnescaped = 2;
  static constexpr uint8_t kExternalBytes = 4;  // own_ holds a caller's utils::Bytes
  static constexpr uint8_t kReleased = 8;       // a free slot of the arena (data_: the next one)

  void DropPayload();
  // Drops every list entry (unlinking its node, freeing an owned key); with cross_only, entries
  // that link nodes of this node's own arena are skipped (the whole arena goes).
  void ReleaseEntries(Releaser& r, bool cross_only);
  bool OwnsList() const { return (kind_ == KindObject || kind_ == KindArray) && own_; }
  void Own(std::shared_ptr<void> storage, void* data);
  void LinkChild(QjValue* child);
  void UnlinkChild(QjValue* child);
  void GrowList(size_t entry_size);
  std::span<QjValue*> MutableElements() const;
  // Points the node at arena memory the reader filled (lists and texts read from JSON).
  void SetArenaText(const char* data, size_t size) {
    own_.reset();
    data_ = const_cast<char*>(data);  // texts are never written through data_
    size_ = static_cast<uint32_t>(size);
  }
  void SetArenaList(void* data, size_t count) {
    own_.reset();
    data_ = data;
    size_ = cap_ = static_cast<uint32_t>(count);
  }
  ValueCache* ArenaFor(ValueCache* given) const { return given != nullptr ? given : cache_; }

  ValueType kind_;
  uint8_t ext_type_ = 0;
  uint8_t flags_;
  uint32_t size_ = 0;  // text length or list length
  uint32_t cap_ = 0;   // list capacity
  std::atomic<uint32_t> refs_;  // list entries and handles referring to this node
  ValueCache* cache_ = nullptr;
  uint64_t simple_ = 0;
  void* data_ = nullptr;        // text bytes or list entries
  OwnedStorage own_;  // heap storage behind data_ when the node owns it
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
