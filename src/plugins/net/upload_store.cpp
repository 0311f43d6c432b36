#include "plugins/net/upload_store.h"

#include <span>
#include <string_view>

#include "foundation/file_rotate.h"
#include "foundation/files.h"
#include "foundation/os_error.h"
#include "foundation/paths.h"
#include "foundation/random.h"
#include "foundation/sprintf.h"
#include "foundation/strings.h"
#include "foundation/unique_fd.h"
#include "host/plgbasev0_funcs.h"
#include "platform/http/error_reply.h"
#include "platform/http/multipart_form.h"
#include "platform/os/create_below.h"
#include "runtime/log_record.h"
#include "web/http_reply.h"

namespace plugins {
namespace {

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

// Writes content to root + rel without following links below the root's directory.
utils::Error Store(const RootParts& root, const std::string& rel, const std::string& shown,
                   platform::os::CreateMode mode, std::string_view content) {
  int fd = -1;
  if (const int err = platform::os::CreateFileBelow(root.dir, rel, mode, fd); err != 0) {
    return utils::PathError("open", shown, err);
  }
  const utils::UniqueFd file(fd);
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size());
  return utils::WriteFull(file.Get(), shown, bytes).err;
}

std::string ChooseName(const Request& r, const platform::http::MultipartForm& form,
                       const platform::http::FormFile& file) {
  if (const std::string& q = r.query.Get("filename"); !q.empty()) return q;
  if (const std::string* field = form.FirstValue("filename")) {
    return field->empty() ? utils::RandHexString(24) + ".tmp" : *field;
  }
  return file.filename;
}

int ExistsFlag(const Request& r, int def) {
  const std::string& q = r.query.Get("existsflag");
  if (q.empty()) return def;
  return static_cast<int>(utils::StrconvParseInt(q, 10, 32).value);
}

}  // namespace

void ServeUpload(ResponseWriter& w, const Request& r, const UploadSettings& s) {
  platform::http::MultipartLimits limits;
  limits.max_total_bytes = static_cast<uint64_t>(std::max<int64_t>(s.max_size, 0));
  platform::http::MultipartForm form;
  if (std::string err = platform::http::ParseMultipartForm(r, limits, form); !err.empty()) {
    platform::http::Error(w, "解析MultiPartForm出现异常:" + err, 503);
    return;
  }
  const platform::http::FormFile* file = form.FirstFile("upfile");
  if (file == nullptr) file = form.FirstFile("file");
  if (file == nullptr) {
    platform::http::Error(w, utils::Sprintf("没有指定上传文件(%s)参数", "upfile"), 503);
    return;
  }

  const RootParts root = SplitRoot(s.root);
  std::string name = ExpandName(ChooseName(r, form, *file), s.expand_names);
  std::string target = s.root + name;
  std::string rel = root.tail + name;
  if (ExistsFlag(r, s.def_existsflag) == 0 && utils::FileIsExists(target)) {
    target = utils::NewFileNameIfExistsThenIncSN(target);
    // Only the last element changes; the directories stay those of the name.
    const size_t slash = rel.rfind('/');
    rel = rel.substr(0, slash == std::string::npos ? 0 : slash + 1) + utils::PathBase(target);
    name = target.starts_with(s.root) ? target.substr(s.root.size()) : target;
  }
  if (const utils::Error err = Store(root, rel, target, platform::os::CreateMode::kTruncate, file->content); err) {
    platform::http::Error(w, "存储文件异常:" + err.Text(), 503);
    return;
  }
  if (s.copy_field) {
    const std::string* copy = form.FirstValue("copyfile");
    if (copy != nullptr && !copy->empty()) {
      const std::string copy_name = ExpandName(*copy, s.expand_names);
      // A failed copy leaves the stored file and the reply as they are.
      (void)Store(root, root.tail + copy_name, s.root + copy_name, platform::os::CreateMode::kReplace, file->content);
    }
  }
  PrjHttpUtils::ResponseJSONValues(&w, "filename", name);
}

}  // namespace plugins
