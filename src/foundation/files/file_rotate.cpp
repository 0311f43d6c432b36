#include "foundation/files/file_rotate.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "foundation/core/os_error.h"
#include "foundation/files/files.h"
#include "foundation/files/paths.h"
#include "foundation/text/date_helpers.h"
#include "foundation/variant/sprintf.h"

namespace utils {
namespace {

Error Stat(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return PathError("stat", path, errno);
  return Error();
}

Error Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return LinkError("rename", from, to, errno);
  return Error();
}

}  // namespace

Error CheckRotateFile(const std::string& name) { return CheckRotateFileSet(name, "", kRotateGenerations); }

Error CheckRotateFileSet(const std::string& name, const std::string& set, int generations) {
  if (Stat(name)) return Error();
  const auto generation = [&](int k) { return name + set + "." + std::to_string(k); };
  int errcnt = 0;
  Error last;  // the outcome of the last step, the one for the first generation
  for (int k = generations - 1; k >= 1; --k) {
    const std::string from = generation(k);
    last = Stat(from);
    if (last) continue;
    last = Rename(from, generation(k + 1));
    if (last) ++errcnt;
  }
  if (errcnt > 0) {
    const std::string line =
        Sprintf("[%s]CheckRotateFile, errcnt:%d, last err:%v\r\n", NowString(), errcnt, last);
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  if (Error err = Rename(name, generation(1))) {
    return Error::New(Sprintf("CheckRotateFile Rename: %s\n", err.Text()));
  }
  return Error();
}

std::string NewFileNameIfExistsThenIncSN(const std::string& name) {
  if (!FileIsExists(name)) return name;
  const std::string dir = ExtractFilePath(name);
  const std::string base = ExtractFileNameWithOutPathAndExt(name);
  const std::string ext = name.substr(DeleteFileNameExt(name).size());
  for (int n = 1;; ++n) {
    std::string candidate = dir + "/" + base + "." + std::to_string(n) + ext;
    if (!FileIsExists(candidate)) return candidate;
  }
}

}  // namespace utils
