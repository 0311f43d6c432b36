// SuperValue: the handle through which configurations, requests, replies and messages are read
// and written.
//
// A handle refers to one node of a value tree (qjsvalue::QjValue) or to none (an empty handle).
// Copying a handle shares the node: writing through any copy, or through a child handle that an
// accessor gave, changes the one tree they all see. A handle keeps its node's document (the
// node arena) alive, so a child handle stays valid after the document's root handle is gone.
//
// Reading never fails and never throws on missing data: an empty handle, a missing key or path,
// and a text that does not parse give the caller's default. Writing through an empty handle does
// nothing. A path is a text split at every full stop (no escapes; empty parts count); a key is
// one name taken whole. On an array a part or key that is a decimal number addresses the element
// there.
//
// Linking: storing a SuperValue (SetKeyValue, SetIndexValue, CopyFromRef) links its node instead
// of copying it; the node then belongs to both documents, and later scalar writes to that member
// change the shared node in place. A node must never be linked into itself or its own subtree.
// Replacing or removing the member lets go of the linked document once nothing else holds it.
// Copies (Clone, CopyFrom, SetKeyRecord) are independent of their source and keep nothing of it
// alive.
//
// Threads: reading never changes a tree, so any number of threads may read one document at once
// (the readers, lookups, iteration, AsJSONBytes and the other text forms, Clone and the source
// side of the copies). Writing needs a document of one's own: while a thread writes a document
// (or one linked into it), no other thread may read or write it. Handles may be copied and
// dropped on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "foundation/core/error.h"
#include "foundation/variant/date_time.h"
#include "foundation/variant/variant.h"
#include "value/qj_value.h"
#include "value/value_cache.h"

namespace wrapper {

using qjsvalue::MergeCombine;
using qjsvalue::MergeKeep;
using qjsvalue::MergeOp;
using qjsvalue::MergeReplace;

class SuperValue;
struct SKV;

using RangeFunc = std::function<bool(std::string_view key, const SuperValue& value)>;
using RangeStrFunc = std::function<bool(std::string_view key, std::string_view text)>;
using SKVFilter = std::function<bool(std::string_view key, const SuperValue& value)>;
using SKVLess = std::function<bool(std::string_view key1, const SuperValue& value1, std::string_view key2,
                                   const SuperValue& value2)>;
using SVMergeFunc = std::function<MergeOp(std::string_view path, const SuperValue& existing, const SuperValue& incoming)>;

class SuperValue {
 public:
  SuperValue() = default;  // the empty handle
  explicit SuperValue(qjsvalue::ValueRef node) : val_(std::move(node)) {}
  explicit SuperValue(qjsvalue::QjValue* node) : val_(node) {}

  // A new empty object or array in a document of its own.
  static SuperValue NewObject();
  static SuperValue NewArray();

  // Carrying a handle in a utils::Variant (as its tree handle) and getting it back; a Variant
  // that carries no tree gives the empty handle.
  operator utils::Variant() const;
  static SuperValue FromVariant(const utils::Variant& v);

  explicit operator bool() const { return static_cast<bool>(val_); }
  qjsvalue::QjValue* val() const { return val_.get(); }
  const qjsvalue::ValueRef& Ref() const { return val_; }
  // The node's kind; KindNull for the empty handle.
  qjsvalue::ValueType Type() const { return val_ ? val_->Type() : qjsvalue::KindNull; }
  bool SameNode(const SuperValue& o) const { return val_ == o.val_; }
  // Handles compare by node with SameNode; == would compare two converted Variants.
  friend bool operator==(const SuperValue&, const SuperValue&) = delete;

  // ---- addressing (super_value_read.cpp) ----
  SuperValue ValueByName(std::string_view key) const;
  SuperValue Find(std::string_view key) const { return ValueByName(key); }
  SuperValue AsRecordByName(std::string_view key) const { return ValueByName(key); }
  SuperValue ValueByPath(std::string_view path) const;
  SuperValue FindByPath(std::string_view path) const { return ValueByPath(path); }
  SuperValue AsRecordByPath(std::string_view path) const { return ValueByPath(path); }
  SuperValue ValueByPathEx(std::span<const std::string_view> parts) const;  // parts not split further
  SuperValue ValueByIndex(int i) const;  // member value or element number i
  SuperValue AsRecord(int i) const { return ValueByIndex(i); }
  bool Exists(std::string_view key) const { return static_cast<bool>(ValueByName(key)); }
  bool ExistsByPath(std::string_view path) const { return static_cast<bool>(ValueByPath(path)); }

  // ---- typed reading with defaults ----
  // Integer and float readers parse string nodes strictly (sign and digits, range-tested; a
  // whole decimal number) and give the default when the text is no such number; other nodes
  // convert as the node does (floats truncated and saturated, true 1, other kinds 0). 32-bit
  // integer readers keep the low 32 bits of integers and saturate floats.
  std::string AsString(std::string_view key, std::string_view def = {}) const;
  std::string StringByName(std::string_view key, std::string_view def = {}) const { return AsString(key, def); }
  std::string StringByPath(std::string_view path, std::string_view def = {}) const;
  std::string AsStringByIndex(int i, std::string_view def = {}) const;

  int64_t AsInt64(std::string_view key, int64_t def = 0) const;
  int64_t Int64ByName(std::string_view key, int64_t def = 0) const { return AsInt64(key, def); }
  int64_t Int64ByPath(std::string_view path, int64_t def = 0) const;
  int64_t AsInt64ByIndex(int i, int64_t def = 0) const;
  int32_t AsInt(std::string_view key, int32_t def = 0) const;
  int32_t AsIntByIndex(int i, int32_t def = 0) const;
  int32_t IntByName(std::string_view key, int32_t def = 0) const;  // texts: 64-bit, then the low 32 bits
  int32_t IntByPath(std::string_view path, int32_t def = 0) const;  // texts not a number give 0

  // AsBool: texts by the truth words (the empty text gives the default), other nodes by their
  // truth. BoolByName/BoolByPath: the truth words on the node's text, the default when it is empty.
  bool AsBool(std::string_view key, bool def = false) const;
  bool AsBoolByIndex(int i, bool def = false) const;
  bool BoolByName(std::string_view key, bool def = false) const;
  bool BoolByPath(std::string_view path, bool def = false) const;

  float AsFloat32(std::string_view key, float def = 0) const;
  float Float32ByName(std::string_view key, float def = 0) const { return AsFloat32(key, def); }
  float Float32ByPath(std::string_view path, float def = 0) const;
  float AsFloatByPath(std::string_view path, float def = 0) const;  // strict on the text of any node
  float AsFloat32ByIndex(int i, float def = 0) const;
  double AsFloat64(std::string_view key, double def = 0) const;
  double AsDouble(std::string_view key, double def = 0) const { return AsFloat64(key, def); }
  double Float64ByName(std::string_view key, double def = 0) const { return AsFloat64(key, def); }
  double Float64ByPath(std::string_view path, double def = 0) const;
  double AsFloat64ByIndex(int i, double def = 0) const;

  // Dates: a text read by the accepted date forms in the default's zone (UTC without one); an
  // integer as Unix seconds shown in the zone the default stands for; any other node as a day
  // count (objects, booleans and null give 1899-12-29 00:00 local).
  utils::Time AsDateTime(std::string_view key, utils::Time def) const;
  utils::Time DateTimeByName(std::string_view key, utils::Time def) const { return AsDateTime(key, def); }
  utils::Time DateTimeByPath(std::string_view path, utils::Time def) const;
  utils::Time AsDateTimeByIndex(int i, utils::Time def) const;

  // The handle's own node (empty handle: "", 0, false, the zero time, none).
  std::string String() const;
  // As String, but an array or object as compact JSON text (UTF-8 kept, dates as date-time
  // texts): indented, a deeply nested one from outside grows by its depth on every element.
  std::string CompactString() const;
  int32_t Int() const;
  int64_t Int64() const;
  bool Bool() const;
  double Float64() const;
  double Double() const { return Float64(); }
  float Float32() const;
  utils::Time DateTime() const;
  utils::Variant Variant() const;  // qjvalueToVar of the node
  bool IsObject() const { return Type() == qjsvalue::KindObject; }
  bool IsArray() const { return Type() == qjsvalue::KindArray; }
  bool IsString() const { return Type() == qjsvalue::KindString || Type() == qjsvalue::KindRawString; }
  int Length() const { return val_ ? static_cast<int>(val_->Count()) : 0; }
  int Count() const { return Length(); }
  std::string KeyNameByIndex(int i) const;

  utils::Variant VarByName(std::string_view key) const;
  utils::Variant VarByPath(std::string_view path) const;
  utils::Variant VarByIdx(int i) const;

  // Callback readers: call fn at most once and answer whether they did.
  bool CheckStrFunc(std::string_view path, const std::function<void(std::string_view)>& fn) const;  // non-empty text
  bool CheckExistsStrFunc(std::string_view path, const std::function<void(std::string_view)>& fn) const;
  bool CheckExistsIntFunc(std::string_view path, const std::function<void(int64_t)>& fn) const;
  bool CheckIntFunc(std::string_view path, const std::function<void(int64_t)>& fn) const {
    return CheckExistsIntFunc(path, fn);
  }
  bool CheckFunc(std::string_view path, const std::function<void(const utils::Variant&)>& fn) const;

  // ---- iteration (super_value_range.cpp) ----
  // Calls fn for each member (stored key) or element ("" key) until it answers false; the count
  // of calls that answered true. Keys are valid during the call.
  int Range(const RangeFunc& fn) const;
  // As Range over the members whose key is one of the semicolon-separated names of list (whole
  // names; an empty name matches the empty key); every call counts.
  int RangeFields(std::string_view list, const RangeFunc& fn) const;
  int RangeFieldsStrV(std::string_view list, const RangeStrFunc& fn) const;
  // The (filtered) members or elements, stable-sorted by less when given, handed to fn in order
  // until it answers false.
  void SortAndRange(const SKVFilter& filter, const SKVLess& less, const RangeFunc& fn) const;

  // ---- writing (super_value_write.cpp); each returns the receiver ----
  // Booleans link the shared true/false nodes, integers (any width) become integers, floats
  // doubles, times integers of Unix seconds, texts strings, SuperValues are linked; lists, maps,
  // records and bytes go through the node's host-value storing. The empty value stores nothing.
  SuperValue& SetKeyValue(std::string_view key, const utils::Variant& v);
  // Key/value pairs; pairs whose key is not a text are skipped. An odd count is a programming
  // error: std::invalid_argument("kv Pairs 长度必须是双数"), thrown before anything is stored.
  SuperValue& SetKeyValues(std::span<const utils::Variant> kv);
  SuperValue& SetKeyValues(std::initializer_list<utils::Variant> kv) { return SetKeyValues(std::span(kv.begin(), kv.size())); }
  // Stores v unless the member's host value has the same kind and equals it; whether it stored.
  bool CheckSetValue(std::string_view key, const utils::Variant& v);
  SuperValue& SetKeyInt(std::string_view key, int64_t v);
  SuperValue& SetKeyString(std::string_view key, std::string_view v);
  SuperValue& SetKeyBool(std::string_view key, bool v);
  SuperValue& SetKeyDouble(std::string_view key, double v);
  void RemoveKey(std::string_view key);

  // The object (array) at the path, made where missing; a last node of another kind is reset.
  SuperValue ForceByPath(std::string_view path);
  SuperValue ForceArrayByPath(std::string_view path);
  SuperValue& SetString(std::string_view path, std::string_view v);
  SuperValue& SetInt(std::string_view path, int64_t v);
  SuperValue& SetInt64(std::string_view path, int64_t v) { return SetInt(path, v); }
  SuperValue& SetDouble(std::string_view path, double v);
  SuperValue& SetFloat(std::string_view path, float v);
  SuperValue& SetKeyRecord(std::string_view path, const SuperValue& record);  // a deep copy

  // The receiver becomes an array first. A position inside replaces, any other appends. Unlike
  // SetKeyValue: the empty value stores "", float32 stays 32-bit, a time becomes a date-time,
  // anything without a kind of its own its text form.
  SuperValue& SetIndexValue(int i, const utils::Variant& v);
  SuperValue& ArrayAppendValue(const utils::Variant& v) { return SetIndexValue(-1, v); }
  SuperValue AppendObject();
  utils::Error AppendObjectFromByte(std::string_view json);
  void RemoveIndex(int i);

  // ---- whole values (super_value_merge.cpp) ----
  void Reset();
  SuperValue Clone() const;  // deep copy in a document of its own
  // Each member of other (elements under the key "") set under its key: copied, or linked.
  int CopyFrom(const SuperValue& other);
  int CopyFromRef(const SuperValue& other);
  // Merges other in: a member on both sides is combined when both are objects, else replaced.
  void Merge(const SuperValue& other);
  void MergeWith(const SuperValue& other, const SVMergeFunc& fn);
  void From(const utils::Variant& v);

  // ---- JSON (super_value_json.cpp) ----
  // Makes the receiver's node a copy of the parsed value (every handle on it sees the change);
  // on an error the receiver is unchanged.
  utils::Error JsonParserFromByte(std::string_view json);
  utils::Error JsonParserFromByte2(std::string_view json, bool, bool);
  utils::Error JsonParserFromFile(const std::string& path);
  // compact: one line, non-ASCII as \u escapes; else indented, UTF-8 kept. Dates as /Date(ms)/.
  // The empty handle gives null.
  std::string AsJSONBytes(bool compact) const;
  std::string AsJSONString(bool compact) const { return AsJSONBytes(compact); }
  std::string ToString() const { return AsJSONBytes(false); }
  utils::Error SaveFile(const std::string& path, bool) const;
  utils::Error SaveFile2(const std::string& path, bool, bool escape) const;

  // ---- field lists (super_value_fields.cpp) ----
  bool IfOneOfFieldsIsEmpty(std::string_view list) const;  // a named member missing or with empty text
  bool IfAllFieldsIsEmpty(std::string_view list) const;    // no named member with a non-empty text
  int CopyFromByFields(const SuperValue& src, std::string_view list);  // "name" or "name=alias", linked
  int RemoveFields(std::string_view list);                             // "," or ";" separated
  SuperValue FindByChild(std::string_view path, const utils::Variant& v) const;
  void ChangeValueAsDateTimeString(std::string_view key);

 private:
  qjsvalue::QjValue* innerFindByPath(std::string_view path) const;
  qjsvalue::QjValue* Node() const { return val_.get(); }

  qjsvalue::ValueRef val_;
};

struct SKV {
  std::string Key;
  SuperValue Val;
};

// Configuration taken while running; the host asks for it first. UnChangedErr() is success.
class IReloadConf {
 public:
  virtual ~IReloadConf() = default;
  virtual utils::Error ReloadConf(const SuperValue& conf) = 0;
};

// Reads JSON; the errors are the reader's, or "JSON解析异常, 数据:%s" when the text holds no value.
utils::Result<SuperValue> NewSVFromBuf(std::string_view json);
// As NewSVFromBuf, and on a reader's error also the byte offset in json where it stopped (-1
// for the error of a text that holds no value).
struct SVReadResult {
  SuperValue value;
  utils::Error err;
  int64_t err_offset = -1;
};
SVReadResult ReadSVFromBuf(std::string_view json);
// Reads a JSON file (a leading byte-order mark skipped); "JSON解析异常, 文件:%s" when empty.
utils::Result<SuperValue> NewSVFromFile(const std::string& path);
// As NewSVFromBuf; any failure gives a new empty object instead.
SuperValue NewSVObjectFromBufIfErrThenNew(std::string_view json);

// A handle on an empty object made once; nothing in the system changes it.
const SuperValue& EmptyObjectValue();

}  // namespace wrapper
