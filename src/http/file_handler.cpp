#include "http/file_handler.h"

#include <cerrno>
#include <string>

#include "foundation/files/paths.h"
#include "http/http_conditions.h"
#include "http/serve_content.h"
#include "platform/http/error_reply.h"
#include "platform/http/url.h"

namespace httpfs {
namespace {

using platform::http::Request;
using platform::http::ResponseWriter;

constexpr std::string_view kIndexPage = "/index.html";

void LocalRedirect(ResponseWriter& w, const Request& r, std::string_view target) {
  // Escaped, so that a name holding "?", "#" or "%" still leads back to itself.
  std::string location = platform::http::PathEscape(target);
  if (!r.raw_query.empty()) location += "?" + r.raw_query;
  w.Header().Set("Location", location);
  w.WriteHeader(301);
}

void ErrorOf(ResponseWriter& w, const FsError& err) {
  switch (err.errnum) {
    case ENOENT:
      platform::http::NotFound(w);
      return;
    case EACCES:
    case EPERM:
      platform::http::Error(w, "403 Forbidden", 403);
      return;
    default:
      platform::http::Error(w, "500 Internal Server Error", 500);
  }
}

void ServeFile(ResponseWriter& w, const Request& r, const FileSystem* fs, const std::string& name, const FileHandler& h) {
  const std::string& url = r.path;
  if (url.ends_with(kIndexPage)) {
    LocalRedirect(w, r, "./");
    return;
  }
  if (fs == nullptr) {
    platform::http::NotFound(w);
    return;
  }
  std::unique_ptr<File> file;
  FileInfo info;
  if (FsError err = fs->Open(name, file); err) {
    ErrorOf(w, err);
    return;
  }
  if (FsError err = file->Stat(info); err) {
    ErrorOf(w, err);
    return;
  }
  if (info.is_dir && !url.ends_with('/')) {
    LocalRedirect(w, r, utils::PathBase(url) + "/");
    return;
  }
  if (!info.is_dir && url.ends_with('/')) {
    LocalRedirect(w, r, "../" + utils::PathBase(url));
    return;
  }
  if (info.is_dir) {
    std::string index = name;
    while (!index.empty() && index.back() == '/') index.pop_back();
    index += kIndexPage;
    std::unique_ptr<File> index_file;
    FileInfo index_info;
    if (!fs->Open(index, index_file) && !index_file->Stat(index_info)) {
      file = std::move(index_file);
      info = std::move(index_info);
    }
  }
  if (info.is_dir) {
    if (CheckIfModifiedSince(r, info.mod_time) == Cond::kFalse) {
      WriteNotModified(w);
    } else if (!h.ListFiles) {
      platform::http::Error(w, "404 not found", 404);
    } else {
      DirList(w, *file, name, h.listtype);
    }
    return;
  }
  ServeContent(w, r, info.name, info, *file);
}

}  // namespace

FileHandler::FileHandler(std::shared_ptr<const FileSystem> root, int type, bool list_files, AcceptFunc on_accept)
    : listtype(type), ListFiles(list_files), OnAcceptRequest(std::move(on_accept)), Root_(std::move(root)) {}

void FileHandler::ServeHTTP(ResponseWriter& w, Request& r) const {
  if (!r.path.starts_with('/')) r.path.insert(0, "/");
  if (OnAcceptRequest && !OnAcceptRequest(w, r)) return;
  // A NUL byte would cut the name short at the system call; such a path names nothing.
  if (r.path.find('\0') != std::string::npos) {
    platform::http::Error(w, "400 Bad Request", 400);
    return;
  }
  const std::shared_ptr<const FileSystem> fs = Root();
  ServeFile(w, r, fs.get(), utils::CleanPath(r.path), *this);
}

}  // namespace httpfs
