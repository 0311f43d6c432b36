#include <charconv>
#include <cstdio>

#include "platform/sqldb/db.h"
#include "platform/sqldb/internal/pool.h"
#include "platform/sqldb/internal/value_text.h"

namespace platform::sqldb {
namespace {

const std::vector<Column> kNoColumns;

os::Error ScanError(size_t column, const std::string& why) {
  return os::Error::New("sql: Scan error on column index " + std::to_string(column) + ": " + why);
}

// The text of a text or byte-string value, or null.
const std::string* TextOf(const Value& v, std::string& buffer) {
  if (const auto* s = std::get_if<std::string>(&v)) return s;
  if (const auto* b = std::get_if<Bytes>(&v)) {
    buffer.assign(b->begin(), b->end());
    return &buffer;
  }
  return nullptr;
}

}  // namespace

Rows::Rows(std::shared_ptr<internal::Lease> lease, std::unique_ptr<DriverRows> rows)
    : lease_(std::move(lease)), rows_(std::move(rows)) {}
Rows::Rows(Rows&&) noexcept = default;
Rows& Rows::operator=(Rows&&) noexcept = default;
Rows::~Rows() { Close(); }

const std::vector<Column>& Rows::Columns() const { return rows_ ? rows_->Columns() : kNoColumns; }

std::vector<std::string> Rows::ColumnNames() const {
  std::vector<std::string> names;
  for (const Column& c : Columns()) names.push_back(c.name);
  return names;
}

bool Rows::Next() {
  if (!rows_) return false;
  os::Error err;
  if (rows_->Next(row_, err)) return true;
  err_ = std::move(err);
  past_byte_limit_ = rows_->PastByteLimit();
  Close();
  return false;
}

void Rows::LimitBytes(uint64_t max) {
  if (rows_) rows_->LimitBytes(max);
}

void Rows::Close() {
  rows_.reset();  // before the lease, which may hand the connection to another user
  lease_.reset();
}

os::Error Rows::ScanString(size_t column, std::string& out) const {
  if (column >= row_.size()) return ScanError(column, "no such column");
  if (IsNull(row_[column])) return ScanError(column, "converting NULL to string is unsupported");
  out = internal::ValueText(row_[column]);
  return {};
}

os::Error Rows::ScanInt64(size_t column, int64_t& out) const {
  if (column >= row_.size()) return ScanError(column, "no such column");
  const Value& v = row_[column];
  if (const auto* i = std::get_if<int64_t>(&v)) return out = *i, os::Error();
  if (const auto* u = std::get_if<uint64_t>(&v); u && *u <= static_cast<uint64_t>(INT64_MAX)) {
    return out = static_cast<int64_t>(*u), os::Error();
  }
  std::string buffer;
  if (const std::string* s = TextOf(v, buffer)) {
    const auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), out);
    if (ec == std::errc() && p == s->data() + s->size() && !s->empty()) return {};
    return ScanError(column, "converting \"" + *s + "\" to int64: invalid syntax");
  }
  return ScanError(column, "cannot convert " + internal::ValueTypeName(v) + " to int64");
}

os::Error Rows::ScanDateTime(size_t column, DateTime& out) const {
  if (column >= row_.size()) return ScanError(column, "no such column");
  const Value& v = row_[column];
  if (const auto* t = std::get_if<DateTime>(&v)) return out = *t, os::Error();
  std::string buffer;
  if (const std::string* s = TextOf(v, buffer); s && internal::ParseDateTime(*s, out)) return {};
  return ScanError(column, "cannot convert " + internal::ValueTypeName(v) + " to a date-time");
}

}  // namespace platform::sqldb
