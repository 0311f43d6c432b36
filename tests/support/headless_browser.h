// Headless Chromium as a test peer for pages: loads a URL, runs its scripts and gives back the
// document as the browser holds it afterwards (chromium --dump-dom). Each run has a profile
// directory of its own and is bounded to 120 s (a hang guard: a loaded machine starts it slowly).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace plgtest {

struct DomDump {
  int exit_code = -1;
  std::string dom;
};

// Whether a chromium executable is on the PATH.
inline bool ChromiumAvailable() { return std::system("command -v chromium >/dev/null 2>&1") == 0; }

// extra_flags go on the command line as they are (e.g. "--virtual-time-budget=10000", which lets
// the page's timers and requests run until they are done before the document is dumped); runner
// goes before the command (e.g. "ip netns exec NS " to browse from a network namespace).
inline DomDump DumpDom(const std::string& url, const std::string& extra_flags = "", const std::string& runner = "") {
  testsupport::TempDir profile;
  const std::string command = runner + "timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run "
                              "--user-data-dir='" + profile.path() + "' " + extra_flags + " --dump-dom '" + url +
                              "' 2>/dev/null";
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
