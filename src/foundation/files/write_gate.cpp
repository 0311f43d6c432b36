#include "foundation/files/write_gate.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "foundation/files/paths.h"
#include "foundation/variant/sprintf.h"
#include "platform/os/real_path.h"

namespace utils {
namespace {

struct Gate {
  std::mutex mu;  // guards the fields below
  std::vector<std::weak_ptr<const KeptFile>> kept;
  std::vector<KeptFileHandle> forever;
};

Gate& TheGate() {
  static Gate* gate = new Gate;  // used by threads that may outlive static destruction
  return *gate;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path.front() == '/') return CleanPath(path);
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return CleanPath(path);
  return CleanPath(std::string(cwd) + "/" + path);
}

// abs with every link resolved; the part that does not exist yet appended as it is written.
std::string Resolved(const std::string& abs) {
  std::string out;
  if (platform::os::RealPath(abs, out) == 0) return out;
  const size_t slash = abs.rfind('/');
  if (abs == "/" || slash == std::string::npos) return abs;
  const std::string parent = Resolved(slash == 0 ? "/" : abs.substr(0, slash));
  return (parent == "/" ? "" : parent) + abs.substr(slash);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool Covers(const KeptFile& kept, const std::string& target) {
  const std::string mine = Resolved(kept.absolute);
  switch (kept.kind) {
    case KeptKind::kDir:
      return platform::os::IsWithin(target, mine);
    case KeptKind::kPrefix:
      return target.starts_with(mine);
    case KeptKind::kFile:
      break;
  }
  if (target == mine) return true;
  if (target.size() > mine.size() && target.starts_with(mine) &&
      (target[mine.size()] == '.' || target[mine.size()] == '-')) {
    return true;
  }
  return SameFile(target, mine);
}

// The check of a target given as an absolute path whose last element may be a link.
Error CheckAbsolute(const std::string& abs, const std::string& shown, const KeptFile* own) {
  struct stat st {};
  if (::lstat(abs.c_str(), &st) == 0) {
    std::string ignored;
    if (S_ISLNK(st.st_mode) && platform::os::RealPath(abs, ignored) != 0) {
      return Error::New(Sprintf("refused: %s is a symbolic link that leads nowhere", shown));
    }
    if (::stat(abs.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && st.st_nlink > 1) {
      return Error::New(Sprintf("refused: %s has more than one hard link", shown));
    }
  }
  const std::string target = Resolved(abs);
  for (const KeptFile& kept : KeptHostFiles()) {
    if (own != nullptr && kept.kind == own->kind && kept.absolute == own->absolute) continue;
    if (Covers(kept, target)) {
      return Error::New(Sprintf("refused: %s is the host's own %s (%s)", shown, kept.what, kept.path));
    }
  }
  return {};
}

}  // namespace

KeptFileHandle KeepHostFile(KeptKind kind, const std::string& path, const std::string& what) {
  if (path.empty()) return nullptr;
  auto kept = std::make_shared<const KeptFile>(KeptFile{kind, path, Absolute(path), what});
  Gate& gate = TheGate();
  std::lock_guard lock(gate.mu);
  std::erase_if(gate.kept, [](const std::weak_ptr<const KeptFile>& k) { return k.expired(); });
  gate.kept.push_back(kept);
  return kept;
}

void KeepHostFileForever(KeptKind kind, const std::string& path, const std::string& what) {
  KeptFileHandle kept = KeepHostFile(kind, path, what);
  if (kept == nullptr) return;
  Gate& gate = TheGate();
  std::lock_guard lock(gate.mu);
  gate.forever.push_back(std::move(kept));
}

std::vector<KeptFile> KeptHostFiles() {
  std::vector<KeptFile> out;
  Gate& gate = TheGate();
  std::lock_guard lock(gate.mu);
  for (const auto& weak : gate.kept) {
    if (const KeptFileHandle kept = weak.lock()) out.push_back(*kept);
  }
  return out;
}

Error CheckRequestWrite(const std::string& path, const KeptFile* own) {
  return CheckAbsolute(Absolute(path), path, own);
}

Error CheckRequestWriteAt(int dirfd, const std::string& name, const std::string& shown, const KeptFile* own) {
  const std::string dir = platform::os::RealPathOfFd(dirfd);
  if (dir.empty()) return Error::New(Sprintf("refused: where %s leads cannot be told", shown));
  return CheckAbsolute((dir == "/" ? "" : dir) + "/" + name, shown, own);
}

}  // namespace utils
