// Path settings of the process and text operations on paths. Name functions accept both "/" and
// "\" as separators where noted (names may come from Windows-made configurations); the process
// itself always joins with "/".
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "foundation/core/error.h"

namespace utils {

inline constexpr char PathDelimiter[] = "/";
// Folder of the dump and fatal-output files, relative to the working directory.
inline constexpr char LogDir[] = "log/";

// Go-style lexical cleaning of a "/" path: repeated slashes, "." elements and resolvable ".."
// elements go; "" becomes ".", a rooted path stays rooted.
std::string CleanPath(std::string_view path);

// Everything before the last "/", cleaned: "." when there is no "/" (Go's path.Dir).
std::string PathDir(std::string_view path);

// The last element: "." for "", trailing "/" and "\" ignored, "/" for separators only.
std::string PathBase(std::string_view path);
// The directory part, with every "\" turned into "/" first, cleaned ("." when there is none).
std::string ExtractFilePath(std::string_view path);
// The path without its extension (from the last "." after the last "/").
std::string DeleteFileNameExt(std::string_view path);
// PathBase of the path without its extension: /usr/bin/gw.bin gives gw.
std::string ExtractFileNameWithOutPathAndExt(std::string_view path);

// The non-empty parts joined with PathDelimiter.
std::string CombineFilePath(std::initializer_list<std::string_view> parts);
template <class... Parts>
std::string CombineFilePath(const Parts&... parts) {
  return CombineFilePath({std::string_view(parts)...});
}

// The absolute, cleaned directory of the running executable. It is read from the real
// executable path, so a start through a symbolic link or through PATH still finds the files
// beside the executable; only when that path cannot be read does the first program argument,
// resolved against the working directory, stand in.
Result<std::string> GetCurrentDirectory();
std::string GetExecuteFileDirectory();  // the same, the error dropped
// GetExecuteFileDirectory() as found on first use.
const std::string& ExecuteFileDir();

// The program's name: the first program argument without directory and extension.
std::string ProgramName();

}  // namespace utils
