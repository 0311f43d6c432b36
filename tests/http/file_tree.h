// Fixtures of the file-serving tests: a temporary tree of files with fixed modification times,
// a request served in process through a handler into a recorder, and a file system whose
// failures the test chooses (the tests run as root, where permissions cannot make them).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/request.h"
#include "platform/http/response_recorder.h"
#include "support/temp_dir.h"
#include "http/http_file_system.h"

namespace filetest {

// 2021-03-04 05:06:07 UTC, the modification time of every file the tree makes.
inline constexpr int64_t kModTime = 1614834367;
inline constexpr char kModTimeHttp[] = "Thu, 04 Mar 2021 05:06:07 GMT";

class FileTree {
 public:
  const std::string& root() const { return dir_.path(); }
  std::string Path(const std::string& rel) const { return dir_.File(rel); }

  void File(const std::string& rel, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(Path(rel)).parent_path());
    testsupport::WriteText(Path(rel), content);
    Touch(rel);
  }
  void Dir(const std::string& rel) {
    std::filesystem::create_directories(Path(rel));
    Touch(rel);
  }
  void Link(const std::string& rel, const std::string& target) {
    std::filesystem::create_symlink(target, Path(rel));
  }
  void Touch(const std::string& rel) {
    const timespec times[2] = {{kModTime, 0}, {kModTime, 0}};
    ::utimensat(AT_FDCWD, Path(rel).c_str(), times, AT_SYMLINK_NOFOLLOW);
  }

 private:
  testsupport::TempDir dir_;
};

struct Reply {
  int status = 0;
  platform::http::Headers headers;
  std::string body;
  const std::string& Header(const char* name) const { return headers.Get(name); }
};

template <class Handler>
Reply Serve(const Handler& handler, const std::string& path,
            std::initializer_list<std::pair<const char*, std::string>> headers = {}, const std::string& method = "GET",
            const std::string& query = "") {
  platform::http::Request r;
  r.method = method;
  r.path = path;
  r.raw_query = query;
  for (const auto& [name, value] : headers) r.headers.Set(name, value);
  platform::http::ResponseRecorder w;
  handler.ServeHTTP(w, r);
  return {w.status(), w.headers(), w.body()};
}

// A file system of fixed answers: each name opens to a file or fails with an errno; a
// directory's listing may fail after some entries.
class FakeFileSystem final : public httpfs::FileSystem {
 public:
  struct Entry {
    int open_errnum = 0;
    httpfs::FileInfo info;
    std::vector<httpfs::FileInfo> listing;
    int list_errnum = 0;
  };
  std::map<std::string, Entry> entries;

  httpfs::FsError Open(std::string_view name, std::unique_ptr<httpfs::File>& out) const override {
    const auto it = entries.find(std::string(name));
    if (it == entries.end()) return {ENOENT, "open " + std::string(name) + ": no such file or directory"};
    if (it->second.open_errnum != 0) return {it->second.open_errnum, "open " + std::string(name) + ": failed"};
    out = std::make_unique<FakeFile>(it->second);
    return {};
  }

 private:
  class FakeFile final : public httpfs::File {
   public:
    explicit FakeFile(const Entry& e) : e_(e) {}
    httpfs::FsError Stat(httpfs::FileInfo& out) override {
      out = e_.info;
      return {};
    }
    httpfs::FsError Read(std::span<char>, size_t& got) override {
      got = 0;
      return {};
    }
    httpfs::FsError Seek(int64_t) override { return {}; }
    httpfs::FsError ReadDir(std::vector<httpfs::FileInfo>& out) override {
      out = e_.listing;
      if (e_.list_errnum != 0) return {e_.list_errnum, "readdirent: input/output error"};
      return {};
    }

   private:
    const Entry& e_;
  };
};

}  // namespace filetest
