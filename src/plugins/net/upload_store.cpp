#include "plugins/net/upload_store.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/core/os_error.h"
#include "foundation/core/unique_fd.h"
#include "foundation/files/file_rotate.h"
#include "foundation/files/files.h"
#include "foundation/files/paths.h"
#include "foundation/files/write_gate.h"
#include "foundation/log/logger.h"
#include "foundation/text/random.h"
#include "foundation/text/strings.h"
#include "foundation/variant/sprintf.h"
#include "host/bases/plgbasev0_funcs.h"
#include "http/http_reply.h"
#include "platform/http/error_reply.h"
#include "platform/http/multipart_reader.h"
#include "platform/os/create_below.h"
#include "runtime/log/log_record.h"

namespace plugins {
namespace {

constexpr int kNameAttempts = 100;  // names tried when others take them meanwhile

using platform::http::Request;
using platform::http::ResponseWriter;

// The root split where names are joined to it: the directory that is trusted as configured,
// and the text after its last "/" that the name is glued to.
struct RootParts {
  std::string dir;
  std::string tail;
};

RootParts SplitRoot(const std::string& root) {
  const size_t slash = root.rfind('/');
  if (slash == std::string::npos) return {".", root};
  return {slash == 0 ? "/" : root.substr(0, slash), root.substr(slash + 1)};
}

std::string SafeName(std::string_view name) {
  std::string clean = utils::CleanPath("/" + std::string(name)).substr(1);
  std::string out;
  while (!clean.empty()) {
    const size_t slash = clean.find('/');
    if (!out.empty()) out += "/";
    out += utils::SafeFileNamePart(std::string_view(clean).substr(0, slash));
    clean.erase(0, slash == std::string::npos ? clean.size() : slash + 1);
  }
  return out;
}

std::string ExpandName(std::string name, bool expand) {
  const auto& replace = plgbasev0::Funcs().ReplacePlaceholderForFileNameFunc;
  if (expand && replace) name = replace(name);
  return SafeName(name);
}

constexpr char kTempPrefix[] = ".upload-";
constexpr char kTempSuffix[] = ".part";

// Names of this run's temporary files begin with this; those of earlier runs do not.
const std::string& RunTempPrefix() {
  static const std::string prefix = kTempPrefix + utils::RandHexString(8) + "-";
  return prefix;
}
constexpr size_t kCopyChunk = 64 * 1024;
// The most of one kept field ("filename", "copyfile") held in memory: far beyond any path.
constexpr size_t kMaxKeptField = 64 * 1024;
constexpr char kFormTooLarge[] = "multipart: message too large";

// The write gate (foundation/files/write_gate.h) on one target below the root: asked on the
// path as it resolves before any directory of it is made, and again on the open directory that
// the target is written into, which is where the write really goes.
class WriteGate {
 public:
  explicit WriteGate(std::string shown) : shown_(std::move(shown)) {}

  utils::Error Before(const RootParts& root, const std::string& rel) const {
    return utils::CheckRequestWrite(root.dir + "/" + rel);
  }
  platform::os::BelowCheck Check() {
    return [this](int dirfd, const std::string& name) {
      refusal_ = utils::CheckRequestWriteAt(dirfd, name, shown_);
      return refusal_.Ok();
    };
  }
  const utils::Error& Refusal() const { return refusal_; }

 private:
  const std::string shown_;
  utils::Error refusal_;
};

// A file part being received: a temporary file in the root's directory, removed when it goes
// unless it was moved to its target. Where the file system allows, the file has no name until
// it is moved (so nothing is left when the process is killed); elsewhere it is named
// ".upload-<run>-*.part" from the start, and a later run removes it (RemoveStaleUploads).
class TempUpload {
 public:
  TempUpload(std::string dir, std::string client_name) : dir_(std::move(dir)), client_name_(std::move(client_name)) {}
  ~TempUpload() {
    if (!name_.empty()) (void)platform::os::RemoveIn(dir_, name_);
  }
  TempUpload(const TempUpload&) = delete;
  TempUpload& operator=(const TempUpload&) = delete;

  // Creates the file and writes the part into it as it arrives.
  std::string Receive(platform::http::MultipartReader& reader) {
    int fd = -1;
    unnamed_ = platform::os::CreateUnnamedIn(dir_, fd) == 0;
    if (!unnamed_) {
      if (const int err = platform::os::CreateTempIn(dir_, RunTempPrefix(), kTempSuffix, name_, fd); err != 0) {
        name_.clear();
        return utils::PathError("open", dir_, err).Text();
      }
    }
    file_ = utils::UniqueFd(fd);
    std::vector<char> buf(kCopyChunk);
    for (;;) {
      platform::os::Error err;
      const size_t n = reader.ReadContent(buf.data(), buf.size(), err);
      if (err) return err.Text();
      if (n == 0) return {};
      const auto bytes = std::span(reinterpret_cast<const uint8_t*>(buf.data()), n);
      if (const utils::Error e = utils::WriteFull(file_.Get(), name_, bytes).err; e) return e.Text();
    }
  }

  // Moves the file to root + rel (shown as shown in errors); a target on another file system
  // gets a copy. With kNew a file that is there stays, and taken is set instead.
  utils::Error MoveTo(const RootParts& root, const std::string& rel, const std::string& shown,
                      platform::os::CreateMode mode, bool& taken) {
    taken = false;
    WriteGate gate(shown);
    if (utils::Error refused = gate.Before(root, rel)) return refused;
    if (unnamed_) {
      if (const int err = platform::os::NameUnnamedIn(file_.Get(), dir_, RunTempPrefix(), kTempSuffix, name_);
          err != 0) {
        name_.clear();
        return utils::PathError("link", dir_, err);
      }
      unnamed_ = false;
    }
    const int err = platform::os::MoveIntoBelow(dir_, name_, rel, mode, gate.Check());
    if (gate.Refusal()) return gate.Refusal();
    if (err == 0) {
      name_.clear();
      return {};
    }
    if (err == EEXIST && mode == platform::os::CreateMode::kNew) {
      taken = true;
      return {};
    }
    if (err != EXDEV) return utils::PathError("rename", shown, err);
    return CopyTo(root, rel, shown,
                  mode == platform::os::CreateMode::kNew ? mode : platform::os::CreateMode::kTruncate, taken);
  }

  // Writes a copy of the received bytes to root + rel without following links below the
  // root's directory.
  utils::Error CopyTo(const RootParts& root, const std::string& rel, const std::string& shown,
                      platform::os::CreateMode mode, bool& taken) const {
    int fd = -1;
    taken = false;
    WriteGate gate(shown);
    if (utils::Error refused = gate.Before(root, rel)) return refused;
    const int err = platform::os::CreateFileBelow(root.dir, rel, mode, fd, gate.Check());
    if (gate.Refusal()) return gate.Refusal();
    if (err != 0) {
      taken = err == EEXIST && mode == platform::os::CreateMode::kNew;
      if (taken) return {};
      return utils::PathError("open", shown, err);
    }
    const utils::UniqueFd out(fd);
    std::vector<uint8_t> buf(kCopyChunk);
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(file_.Get(), buf.data(), buf.size(), at);
      if (n < 0) return utils::PathError("read", shown, errno);
      if (n == 0) return {};
      if (const utils::Error e = utils::WriteFull(out.Get(), shown, std::span(buf.data(), static_cast<size_t>(n))).err; e) {
        return e;
      }
      at += n;
    }
  }

  const std::string& ClientName() const { return client_name_; }

 private:
  const std::string dir_;
  const std::string client_name_;
  std::string name_;  // in dir_; empty once moved (or while unnamed)
  bool unnamed_ = false;
  utils::UniqueFd file_;
};

// What the upload takes from the form: the first file of "upfile" and of "file", and the first
// values of the fields it reads. Other parts are read past without being held.
struct UploadForm {
  std::unique_ptr<TempUpload> upfile, file;
  std::optional<std::string> filename, copyfile, existsflag;
};

std::string ReadField(platform::http::MultipartReader& reader, size_t max, std::string& out) {
  char buf[4096];
  for (;;) {
    platform::os::Error err;
    const size_t n = reader.ReadContent(buf, sizeof buf, err);
    if (err) return err.Text();
    if (n == 0) return {};
    if (out.size() + n > max) return kFormTooLarge;
    out.append(buf, n);
  }
}

std::string ReadUploadForm(Request& r, const std::string& dir, const UploadSettings& s, UploadForm& form) {
  std::string boundary;
  if (const platform::os::Error err = platform::http::MultipartBoundary(r, boundary)) return err.Text();
  platform::http::MultipartReader reader(platform::http::BodyOf(r), boundary);
  // The fields kept in memory share the form's memory limit.
  size_t field_room = static_cast<size_t>(std::clamp<int64_t>(s.max_size, 0, 2 * kMaxKeptField));
  for (;;) {
    platform::http::FormPart part;
    bool have = false;
    if (const platform::os::Error err = reader.NextPart(part, have)) return err.Text();
    if (!have) return {};
    std::unique_ptr<TempUpload>* slot = !part.IsFile()           ? nullptr
                                        : part.name == "upfile" ? &form.upfile
                                        : part.name == "file"   ? &form.file
                                                                : nullptr;
    if (slot != nullptr && *slot == nullptr) {
      *slot = std::make_unique<TempUpload>(dir, part.filename);
      if (std::string err = (*slot)->Receive(reader); !err.empty()) return err;
      continue;
    }
    std::optional<std::string>* field = !part.IsField()            ? nullptr
                                        : part.name == "filename" ? &form.filename
                                        : part.name == "copyfile" ? &form.copyfile
                                        : part.name == "existsflag" ? &form.existsflag
                                                                  : nullptr;
    if (field != nullptr && !field->has_value()) {
      std::string value;
      if (std::string err = ReadField(reader, std::min(field_room, kMaxKeptField), value); !err.empty()) return err;
      field_room -= value.size();
      *field = std::move(value);
    }
  }
}

std::string ChooseName(const Request& r, const UploadForm& form, const TempUpload& file) {
  if (const std::string& q = r.query.Get("filename"); !q.empty()) return q;
  if (form.filename) return form.filename->empty() ? utils::RandHexString(24) + ".tmp" : *form.filename;
  return file.ClientName();
}

// The query's "existsflag", else the form's (a form sends its fields in its body).
int ExistsFlag(const Request& r, const UploadForm& form, int def) {
  std::string flag = r.query.Get("existsflag");
  if (flag.empty() && form.existsflag) flag = *form.existsflag;
  if (flag.empty()) return def;
  return static_cast<int>(utils::StrconvParseInt(flag, 10, 32).value);
}

}  // namespace

int RemoveStaleUploads(const std::string& root) {
  const std::string dir = SplitRoot(root).dir;
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return 0;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with(kTempPrefix) && name.ends_with(kTempSuffix) && !name.starts_with(RunTempPrefix())) {
      stale.emplace_back(name);
    }
  }
  ::closedir(listing);
  int removed = 0;
  for (const std::string& name : stale) removed += platform::os::RemoveIn(dir, name) == 0 ? 1 : 0;
  return removed;
}

std::string RootNote(const std::string& root) {
  if (root.empty()) return kNoRootNote;
  const std::string dir = SplitRoot(root).dir;
  if (const utils::Error refused = utils::CheckRequestWrite(dir)) return refused.Text();
  if (!utils::FileIsExists(dir)) return utils::Sprintf("root:[%s], %s", root, kMissingRootNote);
  return {};
}

void LogRootNote(const std::string& log_type, const std::string& pattern, const std::string& root) {
  if (const std::string note = RootNote(root); !note.empty()) {
    utils::AppLog()->WarnTypef(log_type, "pattern:[%s], %s", pattern, note);
  }
}

void ServeUpload(ResponseWriter& w, Request& r, const UploadSettings& s) {
  // Every failure is logged with its cause, under the plug-in's id.
  const auto fail = [&](const std::string& text) {
    utils::AppLog()->WarnTypef(s.log_type, "上传文件失败(%s):%s", r.remote_addr, text);
    platform::http::Error(w, text, 503);
  };
  // Without a root nothing is stored: never the host's working directory.
  if (s.root.empty()) return fail(kNoRootNote);
  const RootParts root = SplitRoot(s.root);
  if (const utils::Error refused = utils::CheckRequestWrite(root.dir)) return fail("存储文件异常:" + refused.Text());
  // Missing directories are made, the root's own too.
  if (!utils::FileIsExists(root.dir) && !utils::ForceCreatePath(root.dir)) {
    return fail("存储文件异常:" + utils::PathError("mkdir", root.dir, errno).Text());
  }
  UploadForm form;
  if (std::string err = ReadUploadForm(r, root.dir, s, form); !err.empty()) {
    // The temporary files of the form go with it.
    return fail("解析MultiPartForm出现异常:" + err);
  }
  TempUpload* const file = form.upfile ? form.upfile.get() : form.file.get();
  if (file == nullptr) return fail(utils::Sprintf("没有指定上传文件(%s)参数", "upfile"));
  TempUpload& received = *file;

  const std::string wanted = ExpandName(ChooseName(r, form, received), s.expand_names);
  std::string name = wanted;
  const bool keep_existing = ExistsFlag(r, form, s.def_existsflag) == 0;
  // Keeping existing files, a name is taken only in the step that stores the file: an upload
  // that lost the race for a free name to another one tries the next.
  for (int attempt = 0;; ++attempt) {
    name = wanted;
    std::string target = s.root + name;
    std::string rel = root.tail + name;
    if (keep_existing && utils::FileIsExists(target)) {
      target = utils::NewFileNameIfExistsThenIncSN(target);
      // Only the last element changes; the directories stay those of the name.
      const size_t slash = rel.rfind('/');
      rel = rel.substr(0, slash == std::string::npos ? 0 : slash + 1) + utils::PathBase(target);
      name = target.starts_with(s.root) ? target.substr(s.root.size()) : target;
    }
    bool taken = false;
    const auto mode = keep_existing ? platform::os::CreateMode::kNew : platform::os::CreateMode::kTruncate;
    if (const utils::Error err = received.MoveTo(root, rel, target, mode, taken); err) {
      return fail("存储文件异常:" + err.Text());
    }
    if (!taken) break;
    if (attempt == kNameAttempts) {
      return fail("存储文件异常:" + utils::PathError("rename", target, EEXIST).Text());
    }
  }
  if (s.copy_field && form.copyfile && !form.copyfile->empty()) {
    const std::string copy_name = ExpandName(*form.copyfile, s.expand_names);
    // A copy that fails fails the reply; the stored file stays, and the reply names both.
    bool taken = false;
    if (const utils::Error err = received.CopyTo(root, root.tail + copy_name, s.root + copy_name,
                                                 platform::os::CreateMode::kReplace, taken)) {
      return fail(utils::Sprintf("存储文件异常:copyfile[%s]: %s (stored as %s)", copy_name, err.Text(), name));
    }
  }
  PrjHttpUtils::ResponseJSONValues(&w, "filename", name);
}

}  // namespace plugins
