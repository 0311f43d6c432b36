// The walk over the creator registry for the keys of configurations: every type declares the
// keys it reads where it registers, and what its configuration reads is exactly that. Each type
// is configured twice, once with nothing and once with every declared key set to a value of its
// kind, while the member names looked up through SuperValue are recorded (wrapper/key_reads.h):
// every key read must be declared, and every declared key must be read by one of the two.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app_logger_scope.h"
#include "foundation/registry/create_factory.h"
#include "plugin_fixture.h"
#include "support/temp_dir.h"
#include "wrapper/key_reads.h"

namespace plugtest {
namespace key_walk {

using utils::KeySetting;
using utils::SettingKind;

// The channel keys the host reads of every channel section.
const std::set<std::string> kChannelMembers = {"id", "topic", "topic-prefix", "templ", "tag", "interval"};

// A value of the kind, as JSON; some keys get one that leaves this test process alone (a
// command that does nothing, addresses on loopback, routes of the walk's own).
std::string Sample(const std::string& type, const KeySetting& key, const std::string& dir) {
  const std::string name = key.path.substr(key.path.find_last_of(".]") + 1);
  static const std::map<std::string, std::string> kByName = {
      {"cmd-line", R"("true")"},          {"addr", R"("127.0.0.1:0")"},      {"frontend", R"("127.0.0.1:0")"},
      {"backend", R"("127.0.0.1:1")"},    {"remoteaddr", R"("127.0.0.1:1")"}, {"snmp-addr", R"("127.0.0.1:1")"},
      {"url", R"("ws://127.0.0.1:1/walk")"}, {"dbblock-max", "32"},          {"reply-max-bytes", "16777216"},
      {"delay-secs", "0"},               {"interval", "0"},                 {"secs", "1"}};
  if (name == "pattern" || name == "wsurl") return "\"/walk-" + type + "/\"";
  if (name == "path" || name == "home" || name == "root" || name == "filename") return "\"" + dir + "/" + type + "\"";
  if (name == "id" && type.starts_with("http.cmd.upload")) return "\"walk-upload\"";
  if (auto it = kByName.find(name); it != kByName.end()) return it->second;
  switch (key.kind) {
    case SettingKind::kInteger:
    case SettingKind::kSeconds:
    case SettingKind::kNumber:
    case SettingKind::kAccepted: return "1";
    case SettingKind::kBool: return "true";
    case SettingKind::kSize: return R"("1M")";
    case SettingKind::kLogLevel: return R"("INFO")";
    case SettingKind::kLevelOp: return R"(">=")";
    case SettingKind::kChannel: return R"({"id":"walk-absent","topic":"walk/topic"})";
    case SettingKind::kTargetId: return R"("walk-absent")";
    case SettingKind::kObject:
    case SettingKind::kAny: return "{}";
    case SettingKind::kList: return "[]";
    case SettingKind::kText: break;
  }
  return R"("walk")";
}

// The configuration with every declared key set: members "a.b" inside "a", "a[].b" inside the
// one element of "a".
wrapper::SuperValue FullConf(const std::string& type, const std::vector<KeySetting>& keys, const std::string& dir) {
  wrapper::SuperValue conf = wrapper::SuperValue::NewObject();
  for (const KeySetting& key : keys) {
    const size_t list = key.path.find("[].");
    const size_t dot = key.path.find('.');
    wrapper::SuperValue value = Json(Sample(type, key, dir));
    if (list != std::string::npos) {
      wrapper::SuperValue items = conf.ForceArrayByPath(key.path.substr(0, list));
      if (items.Length() == 0) items.AppendObject();
      items.ValueByIndex(0).SetKeyValue(key.path.substr(list + 3), utils::Variant(value));
    } else if (dot != std::string::npos) {
      conf.ForceByPath(key.path.substr(0, dot)).SetKeyValue(key.path.substr(dot + 1), utils::Variant(value));
    } else if (!conf.Exists(key.path)) {
      conf.SetKeyValue(key.path, utils::Variant(value));
    }
  }
  return conf;
}

// Every node of the tree by its path ("" the top, "a.b" members, "a[]" every element).
void PathsOf(const wrapper::SuperValue& node, const std::string& path, std::map<const qjsvalue::QjValue*, std::string>& out) {
  out[node.val()] = path;
  node.Range([&](std::string_view key, const wrapper::SuperValue& child) {
    const std::string sub = node.IsArray() ? path + "[]" : (path.empty() ? "" : path + ".") + std::string(key);
    PathsOf(child, sub, out);
    return true;
  });
}

// Whether a read of path is covered by the declaration: the key itself, a member of a channel,
// or anything below an object or list whose members no key declares.
bool Covered(const std::string& path, const std::vector<KeySetting>& keys) {
  for (const KeySetting& key : keys) {
    if (key.path == path) return true;
    const std::string below = path.substr(0, std::min(path.size(), key.path.size()));
    if (below != key.path || path.size() <= key.path.size()) continue;
    const char next = path[key.path.size()];
    if (next != '.' && next != '[') continue;
    if (key.kind == SettingKind::kChannel && next == '.' && kChannelMembers.contains(path.substr(key.path.size() + 1)))
      return true;
    const bool free_form = key.kind == SettingKind::kAny ||
                           ((key.kind == SettingKind::kObject || key.kind == SettingKind::kList) &&
                            std::none_of(keys.begin(), keys.end(), [&](const KeySetting& k) {
                              return k.path.starts_with(key.path + ".") || k.path.starts_with(key.path + "[].");
                            }));
    if (free_form) return true;
  }
  return false;
}

// The keys read while obj is configured with conf, as paths in conf.
std::set<std::string> KeysRead(const utils::ObjectRef& obj, const wrapper::SuperValue& conf) {
  std::map<const qjsvalue::QjValue*, std::string> paths;
  PathsOf(conf, "", paths);
  std::vector<wrapper::KeyRead> reads;
  {
    wrapper::KeyReadRecorder recorder;
    (void)plgbase::innerReloadConf(obj, conf);
    reads = recorder.Take();
  }
  std::set<std::string> out;
  for (const wrapper::KeyRead& read : reads) {
    const auto at = paths.find(read.node);
    if (at == paths.end()) continue;
    out.insert(at->second.empty() ? read.key : at->second + "." + read.key);
  }
  return out;
}

TEST(CreatorRegistry, EveryKeyATypeReadsIsDeclaredAndEveryDeclaredKeyIsRead) {
  InitModules();
  AppLoggerScope app;
  testsupport::TempDir dir;
  const utils::CreateFactory& registry = utils::DefaultCreateFactory();
  int walked = 0;
  for (const std::string& type : registry.Names()) {
    if (type == "test.sink") continue;  // this binary's own
    SCOPED_TRACE(type);
    const auto declared = registry.Declaration(type);
    ASSERT_NE(declared, nullptr);
    ASSERT_TRUE(declared->keys.has_value()) << "every type declares the keys it reads";
    const std::vector<KeySetting>& keys = *declared->keys;
    // The fatal-output plug-in is one per process and leads standard error away: its own test
    // (fatal_file_plugin_test) needs it untaken. It reads "filename" alone.
    if (type.starts_with("core.fatal.log")) {
      ASSERT_EQ(keys.size(), 1u);
      EXPECT_EQ(keys[0].path, "filename");
      continue;
    }
    std::set<std::string> read;
    for (const wrapper::SuperValue& conf : {wrapper::SuperValue::NewObject(), FullConf(type, keys, dir.path())}) {
      const std::string id = "walk-" + type;
      // Made through the load path; some types refuse an empty configuration, the object stays.
      (void)plgbase::innerPlgCheckReloadConf(id, type, Json("{}"));
      const utils::ObjectRef obj = plgbase::FindPluginByID(id);
      ASSERT_NE(obj, nullptr);
      for (const std::string& key : KeysRead(obj, conf)) read.insert(key);
      Unload({id});
    }
    for (const std::string& key : read) {
      if (key == "*" || key.ends_with(".*")) {
        EXPECT_TRUE(key != "*" && Covered(key.substr(0, key.size() - 2) + ".x", keys))
            << "walks every member of " << (key == "*" ? "the configuration" : key);
        continue;
      }
      EXPECT_TRUE(Covered(key, keys)) << "reads \"" << key << "\", which its declaration does not name";
    }
    for (const KeySetting& key : keys) {
      if (key.kind == SettingKind::kAccepted) continue;
      // Read itself, or through a path below it ("status_o.id").
      const bool taken = std::any_of(read.begin(), read.end(), [&](const std::string& r) {
        return r == key.path || r.starts_with(key.path + ".") || r.starts_with(key.path + "[");
      });
      EXPECT_TRUE(taken) << "declares \"" << key.path << "\", which it does not read";
    }
    ++walked;
  }
  EXPECT_GE(walked, 40);
}

}  // namespace key_walk
}  // namespace plugtest
