// httpfs::FileHandler: serves the files and directories of a file system over HTTP. The URL
// path (a route's prefix already removed) names the file.
//
// A request: a path without a leading "/" gets one (written back into the request); the
// request filter, when set, runs first and ends the request when it answers false; a path that
// holds a NUL byte is refused with 400 "400 Bad Request"; the path is cleaned ("//", "." and
// ".." resolved, never above "/") and served:
//  - a path ending in "/index.html" is redirected (301) to "./";
//  - no file system: 404 "404 page not found";
//  - a failure to open or describe the file: 404 "404 page not found" when it is missing, 403
//    "403 Forbidden" when access is denied, else 500 "500 Internal Server Error";
//  - a directory asked for without the final "/" is redirected to its last element and "/",
//    a file asked for with a final "/" to "../" and its name;
//  - a directory serves its "index.html" when there is one; otherwise 304 when
//    If-Modified-Since says it is unchanged, else 404 "404 not found" with listing off, else
//    the listing of its list type (dir_listing.h);
//  - a file is served by ServeContent (serve_content.h) under its own name.
// Redirect locations are relative references, escaped as URL paths, with the request's query
// after "?". Files are closed when the request ends, on every path.
//
// The handler's list type, listing switch and filter are fixed when it is made; its file system
// may be replaced at any time (SetRoot), and each request uses the one it found at its start.
#pragma once

#include <functional>
#include <memory>

#include "foundation/core/atomic_shared.h"
#include "http/dir_listing.h"
#include "http/http_file_system.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"

namespace httpfs {

class FileHandler {
 public:
  using AcceptFunc = std::function<bool(platform::http::ResponseWriter&, platform::http::Request&)>;

  FileHandler(std::shared_ptr<const FileSystem> root, int listtype, bool list_files, AcceptFunc on_accept = {});

  void ServeHTTP(platform::http::ResponseWriter& w, platform::http::Request& r) const;

  std::shared_ptr<const FileSystem> Root() const { return Root_.load(); }
  void SetRoot(std::shared_ptr<const FileSystem> root) { Root_.store(std::move(root)); }

  const int listtype;  // kListHtml or kListJson
  const bool ListFiles;
  const AcceptFunc OnAcceptRequest;

 private:
  utils::AtomicShared<const FileSystem> Root_;
};

}  // namespace httpfs
