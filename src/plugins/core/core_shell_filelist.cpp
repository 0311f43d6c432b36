#include "plugins/core/core_shell_filelist.h"

#include <sys/stat.h>

#include <optional>
#include <vector>

#include "foundation/core/locked_field.h"
#include "foundation/files/files.h"
#include "platform/os/real_path.h"
#include "value/qj_value.h"

namespace plugins {

std::optional<std::string> ConfinedRelativePath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> kept;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string out;
  for (const std::string_view part : kept) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

}  // namespace plugins

namespace core {

using utils::Variant;
using wrapper::SuperValue;

namespace {

// Tag filter: below 1 everything, 1 directories, 2 the rest, anything else nothing.
bool Admits(int32_t tag, bool dir) { return tag < 1 || (tag == 1 && dir) || (tag == 2 && !dir); }

// Appends the entries of dir that the tag admits to list, which becomes an array with the first.
void ListInto(SuperValue& reply, const std::string& dir, int32_t tag) {
  auto [entries, err] = utils::ReadDir(dir);
  if (err) return;
  for (const utils::DirEntry& e : entries) {
    const bool is_dir = e.IsDir();
    if (!Admits(tag, is_dir)) continue;
    SuperValue item = reply.ForceArrayByPath("list").AppendObject();
    item.SetKeyString("name", e.name);
    if (is_dir) {
      item.SetKeyInt("dir", 1);
      continue;
    }
    // lstat: an entry that is a symbolic link is described itself, never what it points to.
    struct stat st {};
    const bool known = ::lstat((dir + e.name).c_str(), &st) == 0;
    item.SetKeyInt("last-modify", 0);
    item.ValueByName("last-modify").val()->SetTime(
        utils::Time::FromUnix(known ? st.st_mtim.tv_sec : 0, known ? st.st_mtim.tv_nsec : 0, utils::Zone::Local()));
    item.SetKeyInt("size", known ? static_cast<int64_t>(st.st_size) : 0);
  }
}

// The directory rel below home as it really is (symbolic links resolved, with a trailing "/"),
// when it lies within the home directory; nothing when it leads outside or cannot be resolved.
std::optional<std::string> DirWithinHome(const std::string& home, const std::string& rel) {
  std::string real_home, real_dir;
  if (platform::os::RealPath(home, real_home) != 0) return std::nullopt;
  if (platform::os::RealPath(rel.empty() ? home : home + rel, real_dir) != 0) return std::nullopt;
  if (!platform::os::IsWithin(real_dir, real_home)) return std::nullopt;
  return real_dir.ends_with('/') ? real_dir : real_dir + "/";
}

}  // namespace

std::string ProjShellFileList::HomeDir() const { return utils::ReadLocked(mu_, homedir); }

utils::Error ProjShellFileList::ReloadConf(const SuperValue& conf) {
  if (const SuperValue home = conf.ValueByName(kHomeKey)) {
    std::string dir = home.String();
    if (!dir.ends_with('/') && !dir.ends_with('\\')) dir += '/';
    std::lock_guard lock(mu_);
    homedir = dir;
  }
  return {};
}

utils::Result<Variant> ProjShellFileList::OnObjectNotify(const Variant&, int code, const Variant& data) {
  return plugins::HandleNotify(
      code, data, [this](const SuperValue& conf) { return ReloadConf(conf); }, nullptr);
}

plgnet::HttpFaceResult ProjShellFileList::OnHttpDo(plgnet::PlgHttpRec& rec) {
  const std::string home = HomeDir();
  if (home.empty()) {
    rec.ResponseJSONValues("code", -1, "errcode", 404, "msg", "没有指定主路径！");
    return {};
  }
  const int32_t tag = rec.QryAsInt("tag", 0);
  std::string_view path_in;
  const std::string asked = rec.QryAsString("path");
  path_in = asked;
  if (path_in.starts_with('/')) path_in.remove_prefix(1);
  if (path_in.starts_with('\\')) path_in.remove_prefix(1);
  rec.Resp.SetKeyValue("list", Variant(SuperValue::NewObject()));
  // The request names a directory inside the home directory only: a path that would climb out
  // of it, by ".." or through a symbolic link that leads elsewhere, lists nothing.
  if (const auto rel = plugins::ConfinedRelativePath(path_in)) {
    if (const auto dir = DirWithinHome(home, *rel)) ListInto(rec.Resp, *dir, tag);
  }
  rec.ResponseAsJSON();
  return {};
}

}  // namespace core
