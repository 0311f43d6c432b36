#include "runtime/logger_type_file_rec.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <span>
#include <utility>

#include "foundation/file_rotate.h"
#include "foundation/files.h"
#include "foundation/os_error.h"
#include "foundation/sprintf.h"

namespace utils::internal {
namespace {

constexpr int64_t kDefaultBuffer = 4096;
constexpr int64_t kMaxBuffer = 2147483647;
constexpr size_t kKeepBuffer = 64 * 1024;
constexpr size_t kKeepText = 1024;

void Report(const std::string& text) { std::fputs(text.c_str(), stderr); }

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

void loggerTypeFileRec::onTaskLogRecs(const TypeFileSettings& s) {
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
    WriteRecord(s, line_);
  }
  // Without an output buffer the whole step reaches the disk in one write.
  if (s.cache_size <= 0) {
    if (Error err = Flush()) Report(Sprintf("FileLogWriter(%s) flush err %s\n", s.filenamefmt, err.Text()));
  }
  // A burst or a huge message leaves no large buffer behind.
  if (step_lines_.capacity() > kKeepBuffer) std::string().swap(step_lines_);
  if (line_.Msg.capacity() > kKeepText) std::string().swap(line_.Msg);
}

void loggerTypeFileRec::WriteRecord(const TypeFileSettings& s, const LogRecord& rec) {
  if (Error err = checkFile(s, rec)) {
    Report(Sprintf("FileLogWriter(%q): %s\n", s.filenamefmt, err.Text()));
    return;
  }
  const size_t before = buffer_.size();
  AppendLogRecord(buffer_, s.format, rec);
  curr_file_size_ += static_cast<int64_t>(buffer_.size() - before);
  // With an output buffer, a full buffer goes to the disk; without one, the step's end does it.
  if (s.cache_size > 0 && buffer_.size() >= buffer_cap_) {
    if (Error err = Flush()) {
      Report(Sprintf("FileLogWriter(%q): %s\n", s.filenamefmt, err.Text()));
      return;
    }
  }
  if (s.max_file_size > 0 && curr_file_size_ >= s.max_file_size) CloseFile(s.filenamefmt);
}

const std::string& loggerTypeFileRec::FileNameOf(const TypeFileSettings& s, const LogRecord& rec) {
  // A name made only of dates, times, the level and this type's own texts is the same for every
  // record of one second and level; only a name with record texts is expanded for each record.
  const bool per_second = s.filenamefmt.find("%M") == std::string::npos &&
                          s.filenamefmt.find("%S") == std::string::npos && s.filenamefmt.find("%s") == std::string::npos;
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
  if (Error err = CheckRotateFile(path)) return err;
  if (Error err = ForceCreateFilePath(path)) return err;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0660);
  if (fd < 0) return PathError("open", path, errno);
  file_.Reset(fd);
  path_ = std::move(path);
  lastfilename_ = name;
  // A fresh file: the rotation above moved any older file of this name away.
  curr_file_size_ = 0;
  buffer_cap_ = static_cast<size_t>(s.cache_size >= 1 && s.cache_size <= kMaxBuffer ? s.cache_size : kDefaultBuffer);
  buffer_.reserve(buffer_cap_);
  return Error();
}

Error loggerTypeFileRec::Flush() {
  if (buffer_.empty() || !file_.Valid()) return Error();
  auto [written, err] = WriteFull(file_.Get(), path_, std::span(reinterpret_cast<const uint8_t*>(buffer_.data()), buffer_.size()));
  (void)written;
  buffer_.clear();  // what failed is dropped, so a full disk cannot grow the buffer without end
  // A burst written through in one step leaves no oversized buffer behind.
  if (buffer_.capacity() > std::max<size_t>(buffer_cap_, kKeepBuffer)) std::string().swap(buffer_);
  return err;
}

void loggerTypeFileRec::CloseFile(const std::string& filenamefmt) {
  if (!file_.Valid()) return;
  if (Error err = Flush()) Report(Sprintf("FileLogWriter(%s) flush err %s\n", filenamefmt, err.Text()));
  file_.Reset();
  lastfilename_.clear();
  path_.clear();
}

}  // namespace utils::internal
