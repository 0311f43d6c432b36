// Internals of LoggerTypeFileWriter: the settings shared between the writer and its pool tasks,
// and the per-type record that owns one open log file and its output buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/core/error.h"
#include "foundation/core/locked_field.h"
#include "foundation/core/unique_fd.h"
#include "foundation/files/write_gate.h"
#include "runtime/log/log_file_error_report.h"
#include "runtime/log/log_record.h"

namespace utils::internal {

// What a write step reads; the writer changes it from any thread.
struct TypeFileSettings {
  std::string filenamefmt;  // name pattern without extension
  std::string fileext;      // ".log", or empty
  std::string format;       // line pattern
  int64_t max_file_size = 0;
  int64_t cache_size = 0;
  KeptFileHandle kept;  // the files of the pattern, in the write gate while the writer has it
};

class loggerTypeFileRec;

struct TypeFileState {
  using SettingsRef = std::shared_ptr<const TypeFileSettings>;

  SettingsRef Settings() const { return utils::ReadLocked(mu, settings); }
  // Applies change to a copy of the settings and publishes the copy, so that a write step keeps
  // reading the settings it started with.
  template <class Fn>
  void Change(Fn&& change) {
    std::lock_guard lock(mu);
    auto next = std::make_shared<TypeFileSettings>(*settings);
    change(*next);
    settings = std::move(next);
  }

  mutable std::mutex mu;  // guards settings
  SettingsRef settings = std::make_shared<const TypeFileSettings>();

  LogFileErrorReport errors;  // shared by the types, which write in parallel

  std::mutex map_mu;  // guards typeMap
  std::unordered_map<std::string, std::shared_ptr<loggerTypeFileRec>> typeMap;
};

// The file of one log type. Its file is touched only by the write steps of its type (one at a
// time) and by Close after the pool has stopped; its inbox by any thread.
//
// Only bytes the file really took count toward the size limit, so a full disk never rotates a
// file away, and an existing empty file is opened as it is instead of being rotated away for a
// new empty one: failed writes never cost the log history. A write that fails loses the records
// it did not write whole: a line written in part is cut off again, so the file holds whole lines
// only. The file stays open and the next step tries again, so logging goes on by itself when
// space returns. Lost records are counted and told through the writer's LogFileErrorReport.
//
// Admitted records wait in the inbox (at most `limit`, as many as a pool group holds); the first
// record into an empty inbox asks for a write step, which takes every record waiting and writes
// them in one go: without an output buffer, one write at the end of the step. The inbox holds
// what a line and a file name print of each record (level, time, source, message; the type is
// this record's own), packed end to end in one buffer: the logger's writer thread gets its
// record back at once, a record costs the inbox no allocation, and the step reads the lines
// front to back. The step and the inbox swap buffers, so both keep their room.
class loggerTypeFileRec {
 public:
  explicit loggerTypeFileRec(std::string typestr) : typestr_(std::move(typestr)) {}
  ~loggerTypeFileRec() { CloseFile(); }

  // Queues the texts of rec; true when the caller must post a write step. A full inbox drops
  // the record.
  bool AddToInbox(const LogRecord& rec, size_t limit);
  // Empties the inbox (a write step could not be posted: its records are lost).
  void DropInbox();
  // The write step: every record of the inbox, in the order admitted.
  void onTaskLogRecs(const TypeFileSettings& s, LogFileErrorReport& errors);
  // Flushes and closes the open file, if any; a failed flush is reported to errors when given.
  void CloseFile(const std::string& filenamefmt = {}, LogFileErrorReport* errors = nullptr);

 private:
  // One record's line; a file error costs only this record.
  void WriteRecord(const TypeFileSettings& s, const LogRecord& rec, LogFileErrorReport& errors);
  Error checkFile(const TypeFileSettings& s, const LogRecord& rec);
  const std::string& FileNameOf(const TypeFileSettings& s, const LogRecord& rec);
  // Writes the buffer out; the lines not written whole are lost and reported to errors.
  void Flush(const std::string& filenamefmt, LogFileErrorReport* errors);
  // After a write that took `written` bytes of the buffer and failed: cuts a line written in
  // part off the file again; the number of records not written whole.
  size_t KeepWholeLines(size_t written);

  const std::string typestr_;
  std::string lastfilename_;  // expanded name of the open file; empty when none is open
  std::string path_;          // full path of the open file
  std::string opened_path_;   // full path of the file opened last, kept after it was closed
  UniqueFd file_;
  std::string buffer_;
  std::vector<size_t> line_ends_;  // where each record's line ends in buffer_
  size_t buffer_cap_ = 4096;
  int64_t file_bytes_ = 0;  // bytes the open file holds: what it had when opened and what it took

  // The expanded name of the last record, and what it was expanded from.
  std::string name_;
  bool name_valid_ = false;
  std::string name_pattern_;
  int64_t name_sec_ = 0;
  Zone name_zone_;
  LogLevel name_level_ = 0;

  // The write step's: the lines taken from the inbox, and the record each is unpacked into.
  std::string step_lines_;
  LogRecord line_;

  std::mutex inbox_mu_;  // guards the three fields below
  std::string inbox_;    // packed lines
  size_t inbox_count_ = 0;
  bool step_posted_ = false;  // a write step is posted and has not taken the inbox yet
};

}  // namespace utils::internal
