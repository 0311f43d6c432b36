// Headless Chromium as a test peer for pages: loads a URL, runs its scripts and gives back the
// document as the browser holds it afterwards (chromium --dump-dom). Each run has a profile
// directory of its own and is bounded to 60 s.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace plgtest {

struct DomDump {
  int exit_code = -1;
  std::string dom;
};

inline DomDump DumpDom(const std::string& url) {
  testsupport::TempDir profile;
  const std::string command = "timeout 60 chromium --headless --no-sandbox --disable-gpu --no-first-run "
                              "--user-data-dir='" + profile.path() + "' --dump-dom '" + url + "' 2>/dev/null";
  DomDump result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) result.dom.append(chunk, n);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace plgtest
