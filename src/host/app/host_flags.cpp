#include "host/app/host_flags.h"

#include <algorithm>
#include <memory>
#include <ostream>

#include "foundation/files/files.h"
#include "foundation/variant/sprintf.h"
#include "host/facts/build_info.h"
#include "host/plugs/outside_budget.h"
#include "runtime/redial/redial_backoff.h"

namespace app {
namespace {

// A switch: written alone (-V), it reads true; -V=false and -V=0 read false.
class SwitchValue final : public utils::FlagValue {
 public:
  explicit SwitchValue(std::shared_ptr<bool> on) : on_(std::move(on)) {}
  utils::Error Set(std::string_view text) override {
    if (text == "true" || text == "1") {
      *on_ = true;
    } else if (text == "false" || text == "0") {
      *on_ = false;
    } else {
      return utils::ErrFlagParse();
    }
    return {};
  }
  std::string String() const override { return *on_ ? "true" : "false"; }
  bool IsBoolFlag() const override { return true; }
  std::string ZeroString() const override { return "false"; }

 private:
  std::shared_ptr<bool> on_;
};

constexpr char kVersionUsage[] =
    "prints the version and the build time, then exits without starting anything";

// Defines every flag; *version is set by -V and -version.
void DefineFlags(utils::FlagSet& set, const std::shared_ptr<bool>& version) {
  set.String(
      "cmd-addr", "",
      "address of the control service (\"host:port\" or \":port\"); loads a \"net.http.plgctrl\" item on it");
  set.String("config-file", "",
             "the configuration file, loaded at start and by \"plg.fileloader\" and \"/sys/reload\"");
  set.String("plgs", "",
             "comma-separated plug-in types, each loaded with its type as id and an empty configuration;\n"
             "when one loads, -cmd-addr and -config-file are not loaded at start");
  set.String("app-uuid", "", "the application identity (\"$appuuid$\", the status pages, remote services)");
  set.String("uuidfile", "",
             "a file that keeps the identity (created with a new random id when missing or not acceptable);\n"
             "without both, the identity is a CRC-24 checksum of the first network hardware address");
  set.String("remote-listen-ports", "",
             "the ports remote managers (command receivers, the command fetcher, WebSocket remote commands)\n"
             "may listen on, as \"2101,9000-9010\"; none when not given");
  set.Int64("outside-plugs-max", plgbase::kDefaultOutsidePlugsMax,
            "the plug-ins that the outside doors (\"/sys/cmd\" and the remote managers) may create and hold");
  set.Int64("redial-max-secs", zuknet::kDefaultRedialCap / utils::Second,
            "the longest pause in seconds of an outgoing client between two dials");
  set.Var(std::make_shared<SwitchValue>(version), "V", kVersionUsage);
  set.Var(std::make_shared<SwitchValue>(version), "version", kVersionUsage);
}

}  // namespace

void DefineHostFlags(utils::FlagSet& set) { DefineFlags(set, std::make_shared<bool>(false)); }

void DeclareHostFlags() { utils::SetProcessFlags(DefineHostFlags); }

CommandLineCheck CheckCommandLine(std::span<const std::string> args) {
  utils::FlagSet set("plghost", utils::LenientOnError);
  set.Usage = [] {};  // the caller prints the usage once
  set.SkipUnknownFlagValues(true);
  const auto version = std::make_shared<bool>(false);
  DefineFlags(set, version);
  set.Parse(args);
  CommandLineCheck out;
  out.version = *version;
  const auto note = [&out](std::string text) {
    if (std::find(out.notes.begin(), out.notes.end(), text) == out.notes.end())
      out.notes.push_back(std::move(text));
  };
  for (const utils::SkippedFlag& skipped : set.Skipped()) {
    if (skipped.err == utils::ErrHelp()) {
      out.help = true;
    } else if (set.Lookup(skipped.name) == nullptr && !skipped.name.starts_with("-")) {
      note("unknown flag -" + skipped.name);
    } else if (skipped.err.Is(utils::ErrorKind::kInvalidInput)) {
      note(skipped.err.Text() + " (the value is not used)");
    } else {
      note(skipped.err.Text());
    }
  }
  // A lone argument naming a file is the configuration file "/sys/reload" falls back to.
  const bool lone_file = args.size() == 1 && utils::FileIsExists(args.front());
  if (!set.Args().empty() && !lone_file)
    note(utils::Sprintf("arguments from %q on are not flags and are not read", set.Args().front()));
  return out;
}

void PrintHostVersion(std::ostream& out) {
  out << "plghost " << plgbase::Version() << ", build time " << plgbase::BuildTime() << ", debug mode "
      << plgbase::DebugModeText() << "\n";
}

void PrintHostUsage(const std::string& program, std::ostream& out) {
  utils::FlagSet set(program);
  set.SetOutput(&out);
  DefineHostFlags(set);
  set.DefaultUsage();
}

}  // namespace app
