#include "host/plugs/conf_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/config/config_size.h"
#include "foundation/log/logger.h"
#include "foundation/registry/create_factory.h"
#include "foundation/text/secret_names.h"
#include "foundation/text/secret_text.h"
#include "foundation/variant/sprintf.h"
#include "host/plugs/plug_registry.h"
#include "runtime/log/log_record.h"
#include "value/json_writer.h"
#include "wrapper/strict_number.h"

namespace plgbase {
namespace conf_check_internal {

using utils::KeySetting;
using utils::SettingKind;
using wrapper::SuperValue;

constexpr size_t kValueExcerpt = 200;

// The channel section's own keys (host/channels/inner_ex.h, host/channels/inner_output.h).
const std::vector<KeySetting>& ChannelKeys() {
  static const std::vector<KeySetting> keys = {
      {"id", SettingKind::kTargetId}, {"topic", SettingKind::kText}, {"topic-prefix", SettingKind::kText},
      {"templ", SettingKind::kText},  {"tag", SettingKind::kText},   {"interval", SettingKind::kSeconds}};
  return keys;
}

bool IsText(const SuperValue& v) { return v.IsString(); }
bool IsContainer(const SuperValue& v) { return v.IsObject() || v.IsArray(); }
bool IsNull(const SuperValue& v) { return v.Type() == qjsvalue::KindNull; }
bool IsBoolean(const SuperValue& v) { return v.Type() == qjsvalue::KindTrue || v.Type() == qjsvalue::KindFalse; }
// A whole number: an integer node, or a floating-point one without a fraction (within 64 bits).
bool IsWhole(const SuperValue& v) {
  if (v.Type() == qjsvalue::KindInt) return true;
  const double d = v.Float64();
  return d >= -9.2e18 && d <= 9.2e18 && d == std::trunc(d);
}
bool IsNumberNode(const SuperValue& v) {
  return !IsText(v) && !IsContainer(v) && !IsNull(v) && !IsBoolean(v) && v.Type() != qjsvalue::KindBinary;
}

// The value as the messages show it: its compact JSON, a secret's masked, long ones cut.
std::string Shown(std::string_view key, const SuperValue& v) {
  const size_t dot = key.rfind('.');
  if (utils::IsSecretKey(dot == std::string_view::npos ? key : key.substr(dot + 1))) return "\"****\"";
  std::string json;
  qjsvalue::Value2Json(v.val(), qjsvalue::EscapeUtf8, true, json);
  return utils::MaskedExcerptWithin(json, kValueExcerpt);
}

// Why the value does not read as kind (refused); nothing when it reads.
std::optional<std::string> Unreadable(SettingKind kind, const SuperValue& v) {
  switch (kind) {
    case SettingKind::kText:
    case SettingKind::kTargetId:
    case SettingKind::kLogLevel:
    case SettingKind::kLevelOp:
      if (IsContainer(v)) return "is no text";
      return std::nullopt;
    case SettingKind::kInteger:
    case SettingKind::kSeconds: {
      const char* what = kind == SettingKind::kSeconds ? "is no whole number of seconds" : "is no whole number";
      if (IsText(v)) return wrapper::StrictInt(v.String(), 64) ? std::nullopt : std::optional<std::string>(what);
      if (IsNumberNode(v) && IsWhole(v)) return std::nullopt;
      return what;
    }
    case SettingKind::kNumber:
      if (IsText(v)) return wrapper::StrictFloat64(v.String()) ? std::nullopt : std::optional<std::string>("is no number");
      if (IsNumberNode(v)) return std::nullopt;
      return "is no number";
    case SettingKind::kBool: {
      if (IsBoolean(v)) return std::nullopt;
      if (IsNumberNode(v) && (v.Float64() == 0 || v.Float64() == 1)) return std::nullopt;
      static constexpr std::string_view kWords[] = {"true", "false", "TRUE", "FALSE", "1",  "0",
                                                    "yes",  "no",    "YES",  "NO",    ""};
      if (IsText(v) && std::find(std::begin(kWords), std::end(kWords), v.String()) != std::end(kWords))
        return std::nullopt;
      return "is neither true nor false (true, false, 1, 0, yes, no)";
    }
    case SettingKind::kSize:
      if (IsText(v) && utils::ParseSizeText(v.String())) return std::nullopt;
      if (IsNumberNode(v) && IsWhole(v) && v.Float64() >= 0) return std::nullopt;
      return utils::Sprintf("is no size (%s)", utils::kSizeForms);
    case SettingKind::kChannel:
      if (v.IsArray()) return "is no channel (the target's id, or an object of the channel keys)";
      return std::nullopt;
    case SettingKind::kObject:
      if (!v.IsObject() && !IsNull(v)) return "is no object";
      return std::nullopt;
    case SettingKind::kList:
      if (!v.IsArray() && !IsNull(v)) return "is no list";
      return std::nullopt;
    case SettingKind::kAny:
    case SettingKind::kAccepted: return std::nullopt;
  }
  return std::nullopt;
}

// What the plug-in does with a value it reads leniently (warned); nothing when it reads as written.
std::optional<std::string> Lenient(SettingKind kind, const SuperValue& v) {
  if (IsContainer(v)) return std::nullopt;
  const std::string text = IsNull(v) ? std::string() : v.String();
  if (kind == SettingKind::kLogLevel && !text.empty() && !utils::LogLevelOfName(text))
    return utils::Sprintf("is no level name (%s): taken as INFO", utils::kLogLevelNames);
  if (kind == SettingKind::kLevelOp && !text.empty()) {
    static constexpr std::string_view kOps[] = {"=", "==", "<", "<=", ">", ">="};
    if (std::find(std::begin(kOps), std::end(kOps), text) == std::end(kOps))
      return std::string("is no comparison (=, <, <=, >, >=): taken as \">=\"");
  }
  return std::nullopt;
}

size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

// One walk over a configuration against declared keys.
class Walk {
 public:
  Walk(std::string type, ConfCheck& out) : type_(std::move(type)), out_(out) {}

  // The members of object (its path prefix "" at the top) against keys, whose paths are relative
  // to it.
  void Members(const SuperValue& object, const std::string& prefix, const std::vector<KeySetting>& keys) {
    std::vector<std::string> names;
    for (const KeySetting& k : keys) names.push_back(Head(k.path));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    object.Range([&](std::string_view name, const SuperValue& value) {
      const std::string key(name);
      const std::string path = prefix + key;
      const KeySetting* own = nullptr;
      std::vector<KeySetting> inner, elements;
      for (const KeySetting& k : keys) {
        if (k.path == key) own = &k;
        else if (k.path.starts_with(key + ".")) inner.push_back({k.path.substr(key.size() + 1), k.kind});
        else if (k.path.starts_with(key + "[].")) elements.push_back({k.path.substr(key.size() + 3), k.kind});
      }
      if (own == nullptr && inner.empty() && elements.empty()) {
        const std::string near = NearestKey(key, names);
        // A mistyped secret's key is no secret name, its value still is one.
        const std::string shown = !near.empty() && utils::IsSecretKey(near) ? "\"****\"" : Shown(path, value);
        Warn(utils::Sprintf("\"%s\":%s is no setting of %s%s: ignored", path, shown, type_,
                            near.empty() ? std::string() : utils::Sprintf(" (did you mean \"%s\"?)", prefix + near)));
        return true;
      }
      if (own != nullptr) Value(path, own->kind, value);
      if (!inner.empty() && value.IsObject()) Members(value, path + ".", inner);
      if (!elements.empty() && value.IsArray()) {
        value.Range([&](std::string_view, const SuperValue& element) {
          if (element.IsObject()) Members(element, path + "[].", elements);
          return true;
        });
      }
      return true;
    });
  }

  void Warn(const std::string& text) { out_.warnings.push_back(text); }
  void Refuse(const std::string& text) { refusals_.push_back(text); }
  const std::vector<std::string>& Refusals() const { return refusals_; }

 private:
  static std::string Head(const std::string& path) {
    const size_t cut = path.find_first_of(".[");
    return path.substr(0, cut);
  }

  void Value(const std::string& path, SettingKind kind, const SuperValue& value) {
    if (std::optional<std::string> why = Unreadable(kind, value)) {
      Refuse(utils::Sprintf("\"%s\":%s %s", path, Shown(path, value), *why));
      return;
    }
    if (std::optional<std::string> lenient = Lenient(kind, value)) {
      Warn(utils::Sprintf("\"%s\":%s %s", path, Shown(path, value), *lenient));
    }
    if (kind == SettingKind::kTargetId && !IsNull(value) && !value.String().empty()) {
      out_.targets.push_back({path, value.String()});
    }
    if (kind == SettingKind::kChannel) {
      if (value.IsObject()) {
        Members(value, path + ".", ChannelKeys());
        // The channel's target is the section's: named as the section is.
        for (TargetRef& t : out_.targets) {
          if (t.key == path + ".id") t.key = path;
        }
      } else if (!IsNull(value) && !value.String().empty()) {
        out_.targets.push_back({path, value.String()});
      }
    }
  }

  std::string type_;
  ConfCheck& out_;
  std::vector<std::string> refusals_;
};

// Every text at path (dotted, "name[]" every element of a list) below conf.
void TextsAt(const SuperValue& node, std::string_view path, std::vector<std::string>& out) {
  if (!node) return;
  if (path.empty()) {
    if (IsText(node) && !node.String().empty()) out.push_back(node.String());
    return;
  }
  const size_t dot = path.find('.');
  std::string_view head = path.substr(0, dot);
  const std::string_view rest = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  const bool list = head.ends_with("[]");
  if (list) head.remove_suffix(2);
  const SuperValue child = node.IsObject() ? node.ValueByName(head) : SuperValue();
  if (!list) return TextsAt(child, rest, out);
  if (!child.IsArray()) return;
  child.Range([&](std::string_view, const SuperValue& element) {
    TextsAt(element, rest, out);
    return true;
  });
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void LogWarning(const std::string& id, const std::string& text) {
  utils::AppLog()->WarnTypef("STATE", "[%s] %s", id, text);
}

struct Pending {
  PlugChangedLogRec rec;
  std::vector<TargetRef> targets;
};

struct Round {
  int depth = 0;
  std::vector<Pending> pending;
};

Round& ThisRound() {
  thread_local Round round;
  return round;
}

void CheckTargetsAndPush(Pending& p) {
  for (const TargetRef& t : p.targets) {
    if (FindPluginByID(t.id) != nullptr) continue;
    const std::string text = utils::Sprintf(
        "\"%s\":\"%s\" names no plug-in that is loaded: nothing goes there until one of that id is", t.key, t.id);
    LogWarning(p.rec.id, text);
    p.rec.warn += (p.rec.warn.empty() ? "" : "; ") + text;
  }
  PushPlugChangedLog(p.rec);
}

}  // namespace conf_check_internal

using namespace conf_check_internal;  // NOLINT: the helpers above, named apart for unity builds

std::string NearestKey(const std::string& key, const std::vector<std::string>& declared) {
  std::string best;
  size_t best_distance = 3;
  for (const std::string& name : declared) {
    const size_t d = EditDistance(key, name);
    if (d < best_distance) {
      best_distance = d;
      best = name;
    }
  }
  return best;
}

ConfCheck CheckConf(const std::string& id, const std::string& type, const SuperValue& conf) {
  ConfCheck out;
  if (!conf || IsNull(conf)) return out;
  const std::shared_ptr<const utils::CreatorDeclaration> declared = utils::DefaultCreateFactory().Declaration(type);
  if (!declared || !declared->keys) return out;
  Walk walk(type, out);
  if (!conf.IsObject()) {
    walk.Warn(utils::Sprintf("conf %s is no object: nothing of it is read", Shown("conf", conf)));
  } else {
    walk.Members(conf, "", *declared->keys);
    for (const utils::PathSetting& setting : declared->paths) {
      if (setting.kind != utils::PathClass::kServed) continue;
      std::vector<std::string> dirs;
      TextsAt(conf, setting.path, dirs);
      for (const std::string& dir : dirs) {
        if (IsDirectory(dir)) continue;
        walk.Warn(utils::Sprintf("\"%s\":\"%s\" names no directory: nothing is served from it until it exists",
                                 setting.path, utils::MaskedExcerptWithin(dir, kValueExcerpt)));
      }
    }
  }
  for (const std::string& text : out.warnings) LogWarning(id, text);
  if (!walk.Refusals().empty()) {
    std::string joined;
    for (const std::string& text : walk.Refusals()) joined += (joined.empty() ? "" : "; ") + text;
    out.refused = utils::Error::New(utils::Sprintf("[%s] %s: the configuration is refused", id, joined));
    utils::AppLog()->WarnTypef("STATE", "%s", out.refused.Text());
  }
  return out;
}

void FinishLoad(PlugChangedLogRec rec, std::vector<TargetRef> targets) {
  Pending p{std::move(rec), std::move(targets)};
  Round& round = ThisRound();
  if (round.depth > 0) {
    round.pending.push_back(std::move(p));
    return;
  }
  CheckTargetsAndPush(p);
}

std::vector<std::pair<std::string, std::string>> SettleRoundChecks() {
  std::vector<Pending> pending;
  pending.swap(ThisRound().pending);
  std::vector<std::pair<std::string, std::string>> warnings;
  for (Pending& p : pending) {
    CheckTargetsAndPush(p);
    if (!p.rec.warn.empty()) warnings.emplace_back(p.rec.id, p.rec.warn);
  }
  return warnings;
}

ConfCheckRound::ConfCheckRound() { ++ThisRound().depth; }

ConfCheckRound::~ConfCheckRound() {
  Round& round = ThisRound();
  if (--round.depth > 0) return;
  std::vector<Pending> pending;
  pending.swap(round.pending);
  for (Pending& p : pending) CheckTargetsAndPush(p);
}

}  // namespace plgbase
