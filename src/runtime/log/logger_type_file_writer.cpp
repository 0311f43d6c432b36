#include "runtime/log/logger_type_file_writer.h"

#include <algorithm>
#include <utility>

#include "foundation/files/paths.h"
#include "runtime/log/logger_type_file_rec.h"

namespace utils {
namespace {

// Every file the pattern can name begins with its text before the first placeholder.
KeptFileHandle KeepLogFiles(const std::string& filenamefmt) {
  const std::string fixed = filenamefmt.substr(0, filenamefmt.find('%'));
  return KeepHostFile(KeptKind::kPrefix, fixed.empty() ? "./" : fixed, "log file");
}

}  // namespace

std::shared_ptr<LoggerTypeFileWriter> NewLoggerTypeFileWriter(std::string_view filename_pattern) {
  return std::make_shared<LoggerTypeFileWriter>(filename_pattern);
}

LoggerTypeFileWriter::LoggerTypeFileWriter(std::string_view filename_pattern)
    : state_(std::make_shared<internal::TypeFileState>()), taskWorker(NewMultiGroupTask()) {
  SetMsgFormat(kDefaultFormat);
  ConfigFileFormat(filename_pattern);
  taskWorker->Id = "LoggerTypeFileWriter";
  taskWorker->Start();
}

LoggerTypeFileWriter::~LoggerTypeFileWriter() { Close(); }

LoggerTypeFileWriter& LoggerTypeFileWriter::ConfigFileFormat(std::string_view filename_pattern) {
  const size_t slash = filename_pattern.rfind('/');
  const size_t dot = filename_pattern.rfind('.');
  const bool has_ext = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
  state_->Change([&](internal::TypeFileSettings& s) {
    s.fileext = has_ext ? std::string(filename_pattern.substr(dot)) : std::string();
    s.filenamefmt = DeleteFileNameExt(filename_pattern);
    s.kept = KeepLogFiles(s.filenamefmt);
  });
  return *this;
}

LoggerTypeFileWriter& LoggerTypeFileWriter::SetMsgFormat(std::string format) {
  state_->Change([&](internal::TypeFileSettings& s) { s.format = std::move(format); });
  return *this;
}

LoggerTypeFileWriter& LoggerTypeFileWriter::ConfigMaxFileSize(int64_t bytes) {
  state_->Change([&](internal::TypeFileSettings& s) { s.max_file_size = bytes; });
  return *this;
}

LoggerTypeFileWriter& LoggerTypeFileWriter::ConfigFileCacheSize(int64_t bytes) {
  state_->Change([&](internal::TypeFileSettings& s) { s.cache_size = bytes; });
  return *this;
}

std::string LoggerTypeFileWriter::format() const { return state_->Settings()->format; }
std::string LoggerTypeFileWriter::filenamefmt() const { return state_->Settings()->filenamefmt; }
std::string LoggerTypeFileWriter::fileext() const { return state_->Settings()->fileext; }
int64_t LoggerTypeFileWriter::max_file_size() const { return state_->Settings()->max_file_size; }
int64_t LoggerTypeFileWriter::cache_size() const { return state_->Settings()->cache_size; }
uint64_t LoggerTypeFileWriter::LostRecords() const { return state_->errors.LostTotal(); }

void LoggerTypeFileWriter::LogWrite(const LogRecordRef& rec) {
  if (!rec || !Admits(rec->Level)) return;
  std::shared_ptr<internal::loggerTypeFileRec> typerec;
  {
    std::lock_guard lock(state_->map_mu);
    auto& slot = state_->typeMap[rec->Typestr];
    if (!slot) slot = std::make_shared<internal::loggerTypeFileRec>(rec->Typestr);
    typerec = slot;
  }
  if (!typerec->AddToInbox(*rec, static_cast<size_t>(std::max(taskWorker->GetChannelMaxQueueSize(), 1))))
    return;
  // The task holds the shared state, so a write step never outlives what it reads.
  const Error refused = taskWorker->PostTaskFunc(
      Variant(rec->Typestr), [state = state_, typerec] { typerec->onTaskLogRecs(*state->Settings(), state->errors); });
  if (refused) typerec->DropInbox();  // a refused post (group full, writer closed) drops the records
}

void LoggerTypeFileWriter::Close() {
  taskWorker->Stop();
  const std::string name_pattern = filenamefmt();
  std::unordered_map<std::string, std::shared_ptr<internal::loggerTypeFileRec>> recs;
  {
    std::lock_guard lock(state_->map_mu);
    recs.swap(state_->typeMap);
  }
  for (auto& [type, typerec] : recs) typerec->CloseFile(name_pattern, &state_->errors);
}

}  // namespace utils
