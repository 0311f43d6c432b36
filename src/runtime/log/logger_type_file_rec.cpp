#include "runtime/log/logger_type_file_rec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "foundation/core/os_error.h"
#include "foundation/files/files.h"
#include "runtime/log/log_generations.h"

namespace utils::internal {
namespace {

constexpr int64_t kDefaultBuffer = 4096;
constexpr int64_t kMaxBuffer = 2147483647;
constexpr size_t kKeepBuffer = 64 * 1024;
constexpr size_t kKeepText = 1024;

// A line in the inbox: this header, then the source and the message.
struct PackedLine {
  Time created;
  LogLevel level;
  size_t source_len;
  size_t msg_len;
};

}  // namespace

bool loggerTypeFileRec::AddToInbox(const LogRecord& rec, size_t limit) {
  const PackedLine head{rec.Created, rec.Level, rec.Source.size(), rec.Msg.size()};
  std::lock_guard lock(inbox_mu_);
  if (inbox_count_ >= limit) return false;
  inbox_.append(reinterpret_cast<const char*>(&head), sizeof head);
  inbox_.append(rec.Source);
  inbox_.append(rec.Msg);
  ++inbox_count_;
  if (step_posted_) return false;
  step_posted_ = true;
  return true;
}

void loggerTypeFileRec::DropInbox() {
  std::lock_guard lock(inbox_mu_);
  inbox_.clear();
  inbox_count_ = 0;
  step_posted_ = false;
}

void loggerTypeFileRec::onTaskLogRecs(const TypeFileSettings& s, LogFileErrorReport& errors) {
  step_lines_.clear();
  {
    std::lock_guard lock(inbox_mu_);
    step_lines_.swap(inbox_);
    inbox_count_ = 0;
    step_posted_ = false;  // records from now on need a step of their own, which runs after this one
  }
  line_.Typestr = typestr_;
  for (size_t at = 0; at < step_lines_.size();) {
    PackedLine head;
    std::memcpy(&head, step_lines_.data() + at, sizeof head);
    at += sizeof head;
    line_.Created = head.created;
    line_.Level = head.level;
    line_.Source.assign(step_lines_, at, head.source_len);
    at += head.source_len;
    line_.Msg.assign(step_lines_, at, head.msg_len);
    at += head.msg_len;
    WriteRecord(s, line_, errors);
  }
  // Without an output buffer the whole step reaches the disk in one write.
  if (s.cache_size <= 0) Flush(s.filenamefmt, &errors);
  // A burst or a huge message leaves no large buffer behind.
  if (step_lines_.capacity() > kKeepBuffer) std::string().swap(step_lines_);
  if (line_.Msg.capacity() > kKeepText) std::string().swap(line_.Msg);
}

void loggerTypeFileRec::WriteRecord(const TypeFileSettings& s, const LogRecord& rec,
                                    LogFileErrorReport& errors) {
  if (Error err = checkFile(s, rec)) {
    errors.Lost(s.filenamefmt, err, 1);
    return;
  }
  AppendLogRecord(buffer_, s.format, rec);
  line_ends_.push_back(buffer_.size());
  // With an output buffer, a full buffer goes to the disk; without one, the step's end does it.
  // The size limit counts what the file took; the buffer is written first to learn that.
  const bool limit_reached =
      s.max_file_size > 0 && file_bytes_ + static_cast<int64_t>(buffer_.size()) >= s.max_file_size;
  if ((s.cache_size > 0 && buffer_.size() >= buffer_cap_) || limit_reached) Flush(s.filenamefmt, &errors);
  if (s.max_file_size > 0 && file_bytes_ >= s.max_file_size) CloseFile(s.filenamefmt, &errors);
}

const std::string& loggerTypeFileRec::FileNameOf(const TypeFileSettings& s, const LogRecord& rec) {
  // A name made only of dates, times, the level and this type's own texts is the same for every
  // record of one second and level; only a name with record texts is expanded for each record.
  const bool per_second = s.filenamefmt.find("%M") == std::string::npos &&
                          s.filenamefmt.find("%S") == std::string::npos &&
                          s.filenamefmt.find("%s") == std::string::npos;
  if (per_second && name_valid_ && name_pattern_ == s.filenamefmt && name_sec_ == rec.Created.Unix() &&
      name_zone_ == rec.Created.zone() && name_level_ == rec.Level) {
    return name_;
  }
  name_ = FormatLogFileName(s.filenamefmt, rec);
  name_valid_ = per_second;
  name_pattern_ = s.filenamefmt;
  name_sec_ = rec.Created.Unix();
  name_zone_ = rec.Created.zone();
  name_level_ = rec.Level;
  return name_;
}

Error loggerTypeFileRec::checkFile(const TypeFileSettings& s, const LogRecord& rec) {
  const std::string& name = FileNameOf(s, rec);
  if (file_.Valid() && name == lastfilename_) return Error();
  CloseFile(s.filenamefmt);
  std::string path = name;
  if (!typestr_.empty()) path += "-" + SafeFileNamePart(typestr_);
  path += s.fileext;
  // An empty file is taken as it is: rotating it away would push a generation with lines out of
  // the numbered files for nothing (over and over while a full disk takes no line).
  struct stat st;
  const bool empty_file = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
  if (!empty_file) {
    // A file this record filled up to its size limit is this run's; any other an earlier run's.
    if (Error err = RotateLogFile(path, path == opened_path_)) return err;
  }
  if (Error err = ForceCreateFilePath(path)) return err;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0660);
  if (fd < 0) return PathError("open", path, errno);
  file_.Reset(fd);
  opened_path_ = path;
  path_ = std::move(path);
  lastfilename_ = name;
  file_bytes_ = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  buffer_cap_ =
      static_cast<size_t>(s.cache_size >= 1 && s.cache_size <= kMaxBuffer ? s.cache_size : kDefaultBuffer);
  buffer_.reserve(buffer_cap_);
  return Error();
}

void loggerTypeFileRec::Flush(const std::string& filenamefmt, LogFileErrorReport* errors) {
  if (buffer_.empty()) return;
  if (!file_.Valid()) {  // nothing open to write to (its opening failed): the lines are lost
    buffer_.clear();
    line_ends_.clear();
    return;
  }
  auto [written, err] = WriteFull(
      file_.Get(), path_, std::span(reinterpret_cast<const uint8_t*>(buffer_.data()), buffer_.size()));
  const size_t took = written > 0 ? static_cast<size_t>(written) : 0;
  if (err) {
    const size_t lost = KeepWholeLines(took);
    if (errors != nullptr) errors->Lost(filenamefmt, err, lost, true);
  } else {
    file_bytes_ += static_cast<int64_t>(took);
    if (errors != nullptr) errors->Wrote(filenamefmt);
  }
  // What failed is dropped, so a full disk cannot grow the buffer without end.
  buffer_.clear();
  line_ends_.clear();
  // A burst written through in one step leaves no oversized buffer behind.
  if (buffer_.capacity() > std::max<size_t>(buffer_cap_, kKeepBuffer)) std::string().swap(buffer_);
}

size_t loggerTypeFileRec::KeepWholeLines(size_t written) {
  // The lines whose end the file took are whole; the rest is lost.
  const auto whole_end = std::upper_bound(line_ends_.begin(), line_ends_.end(), written);
  const size_t whole = whole_end == line_ends_.begin() ? 0 : *(whole_end - 1);
  const size_t lost = static_cast<size_t>(line_ends_.end() - whole_end);
  if (written > whole) {
    // Cut the torn line off: the file ends where the last whole line ends.
    struct stat st;
    const int64_t torn = static_cast<int64_t>(written - whole);
    if (::fstat(file_.Get(), &st) == 0 && st.st_size >= torn &&
        ::ftruncate(file_.Get(), st.st_size - torn) == 0) {
      written = whole;
    }
  }
  file_bytes_ += static_cast<int64_t>(written);
  return lost;
}

void loggerTypeFileRec::CloseFile(const std::string& filenamefmt, LogFileErrorReport* errors) {
  if (!file_.Valid()) return;
  Flush(filenamefmt, errors);
  file_.Reset();
  lastfilename_.clear();
  path_.clear();
}

}  // namespace utils::internal
