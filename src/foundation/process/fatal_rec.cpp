#include "foundation/process/fatal_rec.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "foundation/core/no_destructor.h"
#include "foundation/core/os_error.h"
#include "foundation/core/unique_fd.h"
#include "foundation/files/files.h"
#include "foundation/files/paths.h"
#include "foundation/files/write_gate.h"
#include "foundation/text/date_helpers.h"
#include "foundation/variant/sprintf.h"

namespace utils {
namespace {

struct FatalRec {
  std::mutex mu;
  UniqueFd file;          // the fatal-output file while standard error leads into it
  UniqueFd saved_stderr;  // where standard error led before the first redirection
  std::optional<std::string> dump_file_name;
  KeptFileHandle kept;    // the fatal-output file, in the write gate while it is open
};

FatalRec& State() {
  static NoDestructor<FatalRec> state;
  return *state;
}

}  // namespace

std::string GetRecFatalFile(const std::string& dir) {
  return Sprintf("%s%s-%d-%s-fatal-dump.log", dir, ProgramName(), static_cast<int64_t>(::getpid()),
                 ParseTimeFmt("$yyyy$$mm$$dd$", Time::Now()));
}

Error RedirectStderr(int fd) {
  int rc;
  do {
    rc = ::dup2(fd, STDERR_FILENO);
  } while (rc < 0 && (errno == EINTR || errno == EBUSY));
  if (rc < 0) return Error::New("Failed to redirect stderr to file: " + ErrnoText(errno));
  return Error();
}

void SetDumpFileName(std::optional<std::string> name) {
  FatalRec& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.dump_file_name = std::move(name);
}

Error SetFatalRec(std::string name) {
  FatalRec& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.file.Valid()) return Error::New("已经开启！");
  if (!s.saved_stderr.Valid()) s.saved_stderr.Reset(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
  if (s.dump_file_name) {
    name = *s.dump_file_name;
    if (name.empty()) return Error::New("未配置dumpfile");
  }
  if (name.empty()) {
    ForceCreatePath(LogDir);
    name = GetRecFatalFile(LogDir);
  }
  UniqueFd file(::open(name.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0660));
  if (!file.Valid()) return PathError("open", name, errno);
  if (Error err = RedirectStderr(file.Get())) return err;
  s.file = std::move(file);
  s.kept = KeepHostFile(KeptKind::kFile, name, "fatal-output file");
  return Error();
}

Error DeferFatalRec() {
  FatalRec& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.file.Valid()) return Error();
  if (Error err = RedirectStderr(s.saved_stderr.Get())) return err;
  s.file.Reset();
  s.kept.reset();
  return Error();
}

}  // namespace utils
