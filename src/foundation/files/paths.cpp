#include "foundation/files/paths.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "foundation/core/no_destructor.h"
#include "foundation/core/os_error.h"

namespace utils {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string ReadExecutablePath() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
  buf.resize(static_cast<size_t>(n));
  return buf;
}

Result<std::string> WorkingDirectory() {
  std::string buf(4096, '\0');
  if (::getcwd(buf.data(), buf.size()) == nullptr) return {{}, PathError("getwd", ".", errno)};
  buf.resize(buf.find('\0'));
  return {buf, Error()};
}

}  // namespace

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> elems;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view elem = path.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      if (!elems.empty() && elems.back() != "..") {
        elems.pop_back();
      } else if (!rooted) {
        elems.push_back(elem);  // a relative path keeps the ".." it cannot resolve
      }
      continue;
    }
    elems.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < elems.size(); ++k) {
    if (k > 0) out += '/';
    out += elems[k];
  }
  return out.empty() ? "." : out;
}

std::string PathDir(std::string_view path) {
  const size_t slash = path.rfind('/');
  return CleanPath(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

std::string PathBase(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  if (path.empty()) return "/";
  const size_t sep = path.find_last_of("/\\");
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string ExtractFilePath(std::string_view path) {
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return PathDir(slashed);
}

std::string DeleteFileNameExt(std::string_view path) {
  for (size_t i = path.size(); i > 0 && path[i - 1] != '/'; --i) {
    if (path[i - 1] == '.') return std::string(path.substr(0, i - 1));
  }
  return std::string(path);
}

std::string ExtractFileNameWithOutPathAndExt(std::string_view path) { return PathBase(DeleteFileNameExt(path)); }

std::string CombineFilePath(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += PathDelimiter;
    out += part;
  }
  return out;
}

Result<std::string> GetCurrentDirectory() {
  std::string exe = ReadExecutablePath();
  if (exe.empty()) {
    exe = program_invocation_name;
    if (exe.empty() || exe.front() != '/') {
      auto [cwd, err] = WorkingDirectory();
      if (err) return {{}, err};
      exe = cwd + "/" + exe;
    }
  }
  return {PathDir(CleanPath(exe)), Error()};
}

std::string GetExecuteFileDirectory() { return GetCurrentDirectory().value; }

const std::string& ExecuteFileDir() {
  static NoDestructor<const std::string> dir(GetExecuteFileDirectory());
  return *dir;
}

std::string ProgramName() {
  std::string_view arg0 = program_invocation_name;
  if (arg0.empty()) return ExtractFileNameWithOutPathAndExt(ReadExecutablePath());
  return ExtractFileNameWithOutPathAndExt(arg0);
}

}  // namespace utils
