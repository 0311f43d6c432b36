// SuperValue: construction from JSON, reading JSON into a handle, and JSON output.
#include "foundation/variant/sprintf.h"
#include "value/file_bytes.h"
#include "value/json_reader.h"
#include "value/json_writer.h"
#include "wrapper/super_value.h"
#include "wrapper/value_file.h"

namespace wrapper {

using qjsvalue::JsonResult;

SVReadResult ReadSVFromBuf(std::string_view json) {
  JsonResult r = qjsvalue::NewValueFromJson(json, true, true);
  if (r.err) return {SuperValue(), r.err, r.err_offset};
  if (!r.value) return {SuperValue(), utils::Error::New(utils::Sprintf("JSON解析异常, 数据:%s", std::string(json)))};
  return {SuperValue(std::move(r.value)), {}};
}

utils::Result<SuperValue> NewSVFromBuf(std::string_view json) {
  SVReadResult r = ReadSVFromBuf(json);
  return {std::move(r.value), std::move(r.err)};
}

utils::Result<SuperValue> NewSVFromFile(const std::string& path) {
  JsonResult r = qjsvalue::NewValueFromJsonFile(path, true);
  if (r.err) return {SuperValue(), r.err};
  if (!r.value) return {SuperValue(), utils::Error::New(utils::Sprintf("JSON解析异常, 文件:%s", path))};
  return {SuperValue(std::move(r.value)), {}};
}

SuperValue NewSVObjectFromBufIfErrThenNew(std::string_view json) {
  auto [v, err] = NewSVFromBuf(json);
  return err ? SuperValue::NewObject() : v;
}

const SuperValue& EmptyObjectValue() {
  static const SuperValue* const empty = new SuperValue(SuperValue::NewObject());
  return *empty;
}

namespace {

// Makes node a copy of what the reader gave; a result without a value changes nothing.
utils::Error TakeParsed(qjsvalue::QjValue* node, JsonResult r) {
  if (r.err) return r.err;
  if (node != nullptr && r.value) node->CopyFrom(r.value.get(), node->OwnerCache());
  return {};
}

}  // namespace

utils::Error SuperValue::JsonParserFromByte(std::string_view json) {
  return TakeParsed(val_.get(), qjsvalue::NewValueFromJson(json, true, true));
}

utils::Error SuperValue::JsonParserFromByte2(std::string_view json, bool, bool) {
  return TakeParsed(val_.get(), qjsvalue::NewValueFromJson(json, false, false));
}

utils::Error SuperValue::JsonParserFromFile(const std::string& path) {
  auto [bytes, err] = qjsvalue::ReadFileBytes(path);
  if (err) return err;
  return TakeParsed(val_.get(), qjsvalue::NewValueFromJson(std::shared_ptr<const std::string>(std::move(bytes)), true));
}

utils::Error SuperValue::AppendObjectFromByte(std::string_view json) {
  JsonResult r = qjsvalue::NewValueFromJson(json, true, false);
  if (r.err) return r.err;
  if (val_ && r.value) val_->SetIndexValue(-1, r.value.get());
  return {};
}

std::string SuperValue::CompactString() const {
  if (!IsObject() && !IsArray()) return String();
  std::string out;
  qjsvalue::Value2Json(val_.get(), qjsvalue::EscapeUtf8, false, out);
  return out;
}

std::string SuperValue::AsJSONBytes(bool compact) const {
  std::string out;
  if (compact) qjsvalue::Value2Json(val_.get(), qjsvalue::EscapeAscii, true, out);
  else qjsvalue::formatValue(val_.get(), qjsvalue::EscapeUtf8, true, out, 0);
  return out;
}

utils::Error SuperValue::SaveFile(const std::string& path, bool) const {
  return Value2File(val_.get(), path, false, false, false);
}

utils::Error SuperValue::SaveFile2(const std::string& path, bool, bool escape) const {
  return Value2File(val_.get(), path, false, escape, false);
}

}  // namespace wrapper
