// httpfs: the file system a FileHandler serves from. Names are "/" paths rooted at "/" that the
// handler has already cleaned; failures carry the errno (which the handler turns into 404, 403
// or 500) and the text "op path: reason".
//
// NewDirFileSystem serves the files below one directory of the machine (the working directory
// when the root text is empty). A name is cleaned once more and joined to the root, so no name
// reaches above it. Symbolic links below the root are followed only while they lead to a place
// inside the root (both resolved); a link that leads outside is answered as a missing file
// (ENOENT), so a served tree cannot be used to read the rest of the machine. Files are opened
// without blocking (a named pipe cannot hold a request up). Directory entries are described as
// the entries themselves (a link as a link).
//
// Files belong to the request that opened them; a FileSystem may be shared by any number of
// threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/variant/date_time.h"

namespace httpfs {

struct FsError {
  int errnum = 0;  // 0: success
  std::string text;
  explicit operator bool() const { return errnum != 0; }
};

struct FileInfo {
  std::string name;  // the last element of the name
  int64_t size = 0;
  utils::Time mod_time;  // local zone; the zero time when unknown
  bool is_dir = false;
};

class File {
 public:
  virtual ~File() = default;
  virtual FsError Stat(FileInfo& out) = 0;
  // Up to buf.size() bytes; got 0 at the end of the file.
  virtual FsError Read(std::span<char> buf, size_t& got) = 0;
  // Positions the next Read at offset bytes from the start.
  virtual FsError Seek(int64_t offset) = 0;
  // Every entry of a directory, in the order the file system lists them; on a failure the
  // entries read before it stay in out.
  virtual FsError ReadDir(std::vector<FileInfo>& out) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual FsError Open(std::string_view name, std::unique_ptr<File>& out) const = 0;
};

std::shared_ptr<const FileSystem> NewDirFileSystem(std::string root);

}  // namespace httpfs
