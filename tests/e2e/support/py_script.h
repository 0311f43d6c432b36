// RunPythonScript: runs a python3 script that plays an outside peer of a real host and reports
// what it saw as one JSON object on its last line (the line before may be anything the script
// or python printed).
//
// The script runs under timeout(1) with the given limit (a hang guard only); its standard
// output and standard error are returned together, so a failing script's trace shows in the
// test's message. LastJsonObject gives the last line that starts with "{", or "".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/support/control_requests.h"

namespace e2e {

inline std::string RunPythonScript(const std::string& script, const std::vector<std::string>& args,
                                   int limit_secs = 240) {
  std::string cmd = "timeout " + std::to_string(limit_secs) + " /usr/bin/python3 " + ShellQuoted(script);
  for (const std::string& a : args) cmd += " " + ShellQuoted(a);
  cmd += " 2>&1";
  std::string out;
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

inline std::string LastJsonObject(const std::string& output) {
  const std::string text = "\n" + output;
  const size_t at = text.rfind("\n{");
  if (at == std::string::npos) return "";
  const size_t end = text.find('\n', at + 1);
  return text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

}  // namespace e2e
