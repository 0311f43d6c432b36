// File-system helpers: existence checks, directory creation, whole-file reading and writing,
// copying, directory listing and a bounded walk, and human-readable sizes. Errors of the file
// system are returned as "op path: reason" texts ("open x: no such file or directory"), except
// where a function folds them into a boolean. Every descriptor is opened close-on-exec.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.h"
#include "foundation/core/unique_fd.h"
#include "foundation/files/reader.h"
#include "foundation/variant/variant.h"

namespace utils {

inline constexpr int64_t KB = 1024;
inline constexpr int64_t MB = KB << 10;
inline constexpr int64_t GB = KB << 20;
inline constexpr int64_t TB = KB << 30;

// True when the path's information can be read (any error counts as absent).
bool FileIsExists(const std::string& path);
// (true, none) when the path exists, (false, none) when it does not, (false, error) otherwise.
Result<bool> PathExists(const std::string& path);
// Creates dir and its missing parents (mode 0777 before the creation mask); true on success or
// when it already exists as a directory.
bool ForceCreatePath(const std::string& dir);
// Creates the directory part of a file path, with its parents, unless it exists.
Error ForceCreateFilePath(const std::string& file);

// The most any whole-file read of the host takes: the size of the largest document it accepts
// from outside (an HTTP reply). A file that holds more (or never ends, as /dev/zero) is refused
// once that much is read, so that no file the host is pointed at can exhaust its memory.
inline constexpr size_t kMaxReadFileBytes = 8 * 1024 * 1024;

// "read PATH: the file holds more than N bytes, the most the host reads".
Error FileTooLargeError(const std::string& path, size_t max_bytes);

// "read PATH: not a regular file".
Error NotRegularFileError(const std::string& path);
// Opens path for a whole-file read: regular files only. The open does not wait (a FIFO that no
// one writes would hold it forever), and a FIFO, device, socket or directory is refused with
// NotRegularFileError, so that no file the host is pointed at can stall a start or a reload.
Result<UniqueFd> OpenRegularFile(const std::string& path);
// The whole regular file, up to max_bytes (FileTooLargeError past them).
Result<Bytes> ReadFile(const std::string& path, size_t max_bytes = kMaxReadFileBytes);
// Creates or truncates path (mode 0666 before the mask) and writes data; a write that stops
// short reports "short write".
Result<int64_t> NewFileData(const std::string& path, std::span<const uint8_t> data);
// Creates or truncates path (0666) and copies reader into it in pieces of 1024 bytes until the
// end of the data, writing every byte delivered (also bytes that come with the end mark); a read
// or write error ends the copy and is returned with the count written so far.
Result<int64_t> NewFileFromReader(const std::string& path, Reader& reader);
// Writes all of data to an open descriptor (path names it in errors); a write that makes no
// progress is a "short write".
Result<int64_t> WriteFull(int fd, const std::string& path, std::span<const uint8_t> data);
// Copies src onto dst (created or truncated, 0666); the count copied.
Result<int64_t> CopyFile(const std::string& src, const std::string& dst);

struct DirEntry {
  std::string name;
  std::filesystem::file_type type = std::filesystem::file_type::unknown;  // of the entry itself
  bool IsDir() const { return type == std::filesystem::file_type::directory; }
};
// The entries of dir, without "." and "..", in the order the file system lists them.
Result<std::vector<DirEntry>> ReadDir(const std::string& dir);

// Bounded walk: lists dir when depth < maxDepth (a maxDepth below 1 means no limit), calling
// onEntry(dir, entry) for each entry (false stops this folder) and walking each sub-folder as
// dir + name + "/" with depth + 1; a sub-walk's error goes to onError(path, error) (false stops
// this folder). Returns the error of reading dir itself. Either callback may be empty.
Error rangeFiles(const std::string& dir, int depth, int maxDepth,
                 const std::function<bool(const std::string&, const DirEntry&)>& onEntry,
                 const std::function<bool(const std::string&, const Error&)>& onError);

// "1.50 KB " style: the largest unit whose ratio exceeds 1, two decimals and a trailing blank;
// else "%d B".
std::string HumanFilesizeU(uint64_t size);

}  // namespace utils
