#include "foundation/process/spawn_settings.h"

#include <signal.h>

namespace utils {

SpawnSettings::SpawnSettings() {
  posix_spawn_file_actions_init(&actions_);
  posix_spawnattr_init(&attr_);
}

SpawnSettings::~SpawnSettings() {
  posix_spawn_file_actions_destroy(&actions_);
  posix_spawnattr_destroy(&attr_);
}

SpawnSettings& SpawnSettings::Step(int rc) {
  if (failure_ == 0) failure_ = rc;
  return *this;
}

SpawnSettings& SpawnSettings::ChangeDir(const std::string& dir) {
  if (failure_ != 0) return *this;
  return Step(posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str()));
}

SpawnSettings& SpawnSettings::OpenNull(int fd, int flags) {
  if (failure_ != 0) return *this;
  return Step(posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0));
}

SpawnSettings& SpawnSettings::Dup(int from, int to) {
  if (failure_ != 0) return *this;
  return Step(posix_spawn_file_actions_adddup2(&actions_, from, to));
}

SpawnSettings& SpawnSettings::CloseFrom(int lowest) {
  if (failure_ != 0) return *this;
  return Step(posix_spawn_file_actions_addclosefrom_np(&actions_, lowest));
}

SpawnSettings& SpawnSettings::DefaultSignals() {
  if (failure_ != 0) return *this;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  Step(posix_spawnattr_setsigmask(&attr_, &none));
  Step(posix_spawnattr_setsigdefault(&attr_, &all));
  return AddFlags(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

SpawnSettings& SpawnSettings::NewProcessGroup() {
  if (failure_ != 0) return *this;
  Step(posix_spawnattr_setpgroup(&attr_, 0));
  return AddFlags(POSIX_SPAWN_SETPGROUP);
}

SpawnSettings& SpawnSettings::AddFlags(short flags) {
  if (failure_ != 0) return *this;
  short now = 0;
  Step(posix_spawnattr_getflags(&attr_, &now));
  return Step(posix_spawnattr_setflags(&attr_, static_cast<short>(now | flags)));
}

}  // namespace utils
