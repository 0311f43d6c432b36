// SpawnSettings: the file actions and attributes of one posix_spawn, released when the spawn is
// done. Each step adds one setting; the first step that fails is remembered (an errno value)
// and the steps after it do nothing, so a caller chains the steps and checks Failure() once.
#pragma once

#include <spawn.h>

#include <string>

namespace utils {

class SpawnSettings {
 public:
  SpawnSettings();
  ~SpawnSettings();
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  // The child's working directory.
  SpawnSettings& ChangeDir(const std::string& dir);
  // Opens the null device as the child's descriptor fd, with the open flags given.
  SpawnSettings& OpenNull(int fd, int flags);
  // The child's descriptor to is a copy of from.
  SpawnSettings& Dup(int from, int to);
  // Closes every descriptor from lowest up in the child, whether or not it was opened
  // close-on-exec (a library may have opened one without it).
  SpawnSettings& CloseFrom(int lowest);
  // An empty signal mask and every signal at its default disposition: a host that ignores
  // SIGPIPE must not hand that on, since pipelines in a command rely on it.
  SpawnSettings& DefaultSignals();
  // The child leads a process group of its own, so that the group can be signalled as one
  // (a shell's own children included).
  SpawnSettings& NewProcessGroup();

  // 0 when every step succeeded, else the errno value of the first that failed.
  int Failure() const { return failure_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  SpawnSettings& Step(int rc);
  SpawnSettings& AddFlags(short flags);

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  int failure_ = 0;
};

}  // namespace utils
