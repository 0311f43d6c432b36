// The command-line flag parser: every mode, the lenient mode's documented consequences, every
// value kind, the exact error texts and PrintDefaults layout, and random argument lists.
#include "foundation/config/flag_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace {

using namespace utils;
using Args = std::vector<std::string>;

// A set with its output captured.
struct TestSet {
  explicit TestSet(ErrorHandling h, std::string name = "test") : fs(std::move(name), h) {
    fs.SetOutput(&out);
  }
  std::ostringstream out;
  FlagSet fs;
};

TEST(FlagSet, LenientModeSkipsOtherComponentsOptions) {
  {
    TestSet t(LenientOnError);
    auto plgs = t.fs.String("plgs", "", "plug-ins");
    EXPECT_TRUE(t.fs.Parse(Args{"-cmd-addr=f", "-plgs", "a,b"}).Ok());
    EXPECT_EQ(*plgs, "a,b");
    EXPECT_EQ(t.out.str(), "");
  }
  {
    // The value of an unknown option given as its own argument is a non-option: the pass ends.
    TestSet t(LenientOnError);
    auto plgs = t.fs.String("plgs", "", "plug-ins");
    EXPECT_TRUE(t.fs.Parse(Args{"-cmd-addr", "f", "-plgs", "a,b"}).Ok());
    EXPECT_EQ(*plgs, "");
    EXPECT_EQ(t.fs.Args(), (Args{"f", "-plgs", "a,b"}));
    EXPECT_EQ(t.out.str(), "");
  }
  {
    // Bad syntax, bad values and a missing value are skipped silently too.
    TestSet t(LenientOnError);
    auto n = t.fs.Int("n", 1, "count");
    auto s = t.fs.String("s", "", "text");
    EXPECT_TRUE(t.fs.Parse(Args{"---x", "-=x", "--=x", "-n", "abc", "-s", "ok", "-n"}).Ok());
    EXPECT_EQ(*n, 0);  // the failed value is stored anyway
    EXPECT_EQ(*s, "ok");
    EXPECT_TRUE(t.fs.Args().empty());
    EXPECT_EQ(t.out.str(), "");
  }
}

TEST(FlagSet, OptionSyntaxes) {
  for (const Args& args : {Args{"-plgs=x"}, Args{"--plgs", "x"}, Args{"-plgs", "x"}, Args{"--plgs=x"}}) {
    TestSet t(ContinueOnError);
    auto plgs = t.fs.String("plgs", "d", "");
    EXPECT_TRUE(t.fs.Parse(args).Ok());
    EXPECT_EQ(*plgs, "x");
  }
  TestSet e(ContinueOnError);
  auto plgs = e.fs.String("plgs", "d", "");
  EXPECT_TRUE(e.fs.Parse(Args{"-plgs="}).Ok());
  EXPECT_EQ(*plgs, "");
  EXPECT_TRUE(e.fs.Parse(Args{"-plgs", "-x"}).Ok());
  EXPECT_EQ(*plgs, "-x");
  EXPECT_TRUE(e.fs.Parse(Args{"-plgs=a=b"}).Ok());
  EXPECT_EQ(*plgs, "a=b");
  EXPECT_TRUE(e.fs.Parsed());
  EXPECT_EQ(e.fs.NFlag(), 1);
  EXPECT_EQ(e.out.str(), "");
}

TEST(FlagSet, EndOfOptions) {
  const struct {
    Args args;
    Args rest;
  } cases[] = {
      {{"-", "-a", "x"}, {"-", "-a", "x"}},
      {{"file", "-a", "x"}, {"file", "-a", "x"}},
      {{"--", "-a", "x"}, {"-a", "x"}},
      {{"-a", "1", "--", "--"}, {"--"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    TestSet t(ContinueOnError);
    auto a = t.fs.String("a", "", "");
    EXPECT_TRUE(t.fs.Parse(c.args).Ok());
    EXPECT_EQ(t.fs.Args(), c.rest);
    EXPECT_EQ(t.fs.NArg(), static_cast<int>(c.rest.size()));
    EXPECT_EQ(t.fs.Arg(0), c.rest.empty() ? "" : c.rest[0]);
  }
}

TEST(FlagSet, ErrorsInContinueMode) {
  const struct {
    Args args;
    std::string err;
  } cases[] = {
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-zz"}, "flag provided but not defined: -zz"},
      {{"--zz=1"}, "flag provided but not defined: -zz"},
      {{"-n"}, "flag needs an argument: -n"},
      {{"-n", "abc"}, "invalid value \"abc\" for flag -n: parse error"},
      {{"-n=99999999999"}, "invalid value \"99999999999\" for flag -n: value out of range"},
      {{"-s", "x", "-n", "\t\"q"}, "invalid value \"\\t\\\"q\" for flag -n: parse error"},
  };
  for (const auto& c : cases) {
    TestSet t(ContinueOnError);
    t.fs.Int("n", 0, "count");
    t.fs.String("s", "", "text");
    const Error err = t.fs.Parse(c.args);
    EXPECT_EQ(err.Text(), c.err);
    // The error line, then the usage.
    EXPECT_EQ(t.out.str(), c.err + "\nUsage of test:\n  -n int\n    \tcount\n  -s string\n    \ttext\n");
  }
}

TEST(FlagSet, HelpRequests) {
  for (const char* h : {"-h", "-help", "--help", "--h"}) {
    TestSet t(ContinueOnError);
    t.fs.String("config-file", "", "config-file=app.config.json");
    const Error err = t.fs.Parse(Args{h});
    EXPECT_TRUE(err == ErrHelp());
    EXPECT_EQ(err.Text(), "flag: help requested");
    EXPECT_EQ(t.out.str(), "Usage of test:\n  -config-file string\n    \tconfig-file=app.config.json\n");
  }
  // The lenient mode writes the usage and goes on.
  TestSet l(LenientOnError, "");
  auto s = l.fs.String("s", "", "text");
  EXPECT_TRUE(l.fs.Parse(Args{"-h", "-s", "v"}).Ok());
  EXPECT_EQ(*s, "v");
  EXPECT_EQ(l.out.str(), "Usage:\n  -s string\n    \ttext\n");
  // A defined option named h is an option like any other.
  TestSet d(ContinueOnError);
  auto hv = d.fs.String("h", "", "host");
  EXPECT_TRUE(d.fs.Parse(Args{"-h", "x"}).Ok());
  EXPECT_EQ(*hv, "x");
  // A usage function of the caller's replaces the default one.
  TestSet u(ContinueOnError);
  int calls = 0;
  u.fs.Usage = [&calls] { ++calls; };
  EXPECT_TRUE(u.fs.Parse(Args{"-help"}) == ErrHelp());
  EXPECT_FALSE(u.fs.Parse(Args{"-x"}).Ok());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(u.out.str(), "flag provided but not defined: -x\n");
}

TEST(FlagSet, PanicModeThrowsTheError) {
  TestSet t(PanicOnError);
  t.fs.Int("n", 0, "count");
  try {
    t.fs.Parse(Args{"-n", "x"});
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "invalid value \"x\" for flag -n: parse error");
  }
  EXPECT_EQ(t.out.str().rfind("invalid value \"x\" for flag -n: parse error\nUsage of test:\n", 0), 0u);
  EXPECT_TRUE(t.fs.Parse(Args{"-n", "3"}).Ok());
}

TEST(FlagSetDeathTest, ExitModeEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        FlagSet fs("x", ExitOnError);
        fs.Parse(Args{"-h"});
      },
      testing::ExitedWithCode(0), "Usage of x:");
  EXPECT_EXIT(
      {
        FlagSet fs("x", ExitOnError);
        fs.Parse(Args{"-nope"});
      },
      testing::ExitedWithCode(2), "flag provided but not defined: -nope");
}

TEST(FlagSet, Redefinition) {
  TestSet t(ContinueOnError, "set");
  t.fs.String("a", "", "");
  try {
    t.fs.Int("a", 0, "");
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "set flag redefined: a");
  }
  EXPECT_EQ(t.out.str(), "set flag redefined: a\n");
  TestSet n(ContinueOnError, "");
  n.fs.String("a", "", "");
  EXPECT_THROW(n.fs.String("a", "", ""), std::logic_error);
  EXPECT_EQ(n.out.str(), "flag redefined: a\n");
}

TEST(FlagValues, Integers) {
  const struct {
    const char* text;
    int64_t want;
    const char* err;
  } cases[] = {
      {"0x10", 16, ""},
      {"1_000", 1000, ""},
      {"abc", 0, "parse error"},
      {"-0b11", -3, ""},
      {"017", 15, ""},
      {"0o17", 15, ""},
      {"+9", 9, ""},
      {"", 0, "parse error"},
      {"2147483648", 2147483647, "value out of range"},
      {"-2147483649", -2147483648LL, "value out of range"},
      {"1__0", 0, "parse error"},
  };
  for (const auto& c : cases) {
    auto p = std::make_shared<int32_t>(7);
    IntValue v(p);
    EXPECT_EQ(v.Set(c.text).Ok() ? "" : v.Set(c.text).Text(), std::string(c.err)) << c.text;
    EXPECT_EQ(*p, c.want) << c.text;
  }
  auto p64 = std::make_shared<int64_t>();
  Int64Value v64(p64);
  EXPECT_TRUE(v64.Set("-9223372036854775808").Ok());
  EXPECT_EQ(*p64, INT64_MIN);
  EXPECT_TRUE(v64.Set("9223372036854775808") == ErrFlagRange());
  EXPECT_EQ(*p64, INT64_MAX);
  auto pu = std::make_shared<uint32_t>();
  UintValue vu(pu);
  EXPECT_TRUE(vu.Set("-1") == ErrFlagParse());
  EXPECT_EQ(*pu, 0u);
  EXPECT_TRUE(vu.Set("4294967296") == ErrFlagRange());
  EXPECT_EQ(*pu, 4294967295u);
  EXPECT_EQ(vu.String(), "4294967295");
  auto pu64 = std::make_shared<uint64_t>();
  Uint64Value vu64(pu64);
  EXPECT_TRUE(vu64.Set("0xFFFFFFFFFFFFFFFF").Ok());
  EXPECT_EQ(*pu64, UINT64_MAX);
  EXPECT_EQ(vu64.Get(), Variant(UINT64_MAX));
}

TEST(FlagValues, FloatsDurationsTexts) {
  auto f = std::make_shared<double>();
  Float64Value fv(f);
  const struct {
    const char* text;
    const char* shown;
    const char* err;
  } floats[] = {
      {"0.5", "0.5", ""},
      {"25", "25", ""},
      {"1e6", "1e+06", ""},
      {"0.00001", "1e-05", ""},
      {"1_000.5", "1000.5", ""},
      {"0x1p-2", "0.25", ""},
      {"-inf", "-Inf", ""},
      {"Infinity", "+Inf", ""},
      {"NaN", "NaN", ""},
      {"1e400", "+Inf", "value out of range"},
      {"-1e400", "-Inf", "value out of range"},
      {"1e-400", "0", ""},
      {"abc", "0", "parse error"},
      {".", "0", "parse error"},
      {"1e", "0", "parse error"},
      {"0x1", "0", "parse error"},
      {"1.5.", "0", "parse error"},
      {"+nan", "0", "parse error"},
      {" 1", "0", "parse error"},
      {"1_", "0", "parse error"},
  };
  for (const auto& c : floats) {
    const Error err = fv.Set(c.text);
    EXPECT_EQ(err.Ok() ? "" : err.Text(), std::string(c.err)) << c.text;
    EXPECT_EQ(fv.String(), c.shown) << c.text;
  }

  auto d = std::make_shared<Duration>();
  DurationValue dv(d);
  const struct {
    const char* text;
    const char* shown;
    bool ok;
  } durations[] = {
      {"1h30m", "1h30m0s", true},  {"2.5s", "2.5s", true}, {"0", "0s", true},
      {"-1.5h", "-1h30m0s", true}, {"1µs", "1µs", true},   {"1μs", "1µs", true},
      {"300ms", "300ms", true},    {"1", "0s", false},     {"1x", "0s", false},
      {"", "0s", false},           {"h", "0s", false},     {"9999999999h", "0s", false},
  };
  for (const auto& c : durations) {
    const Error err = dv.Set(c.text);
    EXPECT_EQ(err.Ok(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_TRUE(err == ErrFlagParse()) << c.text;
    }
    EXPECT_EQ(dv.String(), c.shown) << c.text;
  }

  // Every kind through a set, with the caller's variables.
  TestSet t(ContinueOnError);
  std::string s;
  int32_t i = 0;
  int64_t i64 = 0;
  uint32_t u = 0;
  uint64_t u64 = 0;
  double fl = 0;
  Duration du{};
  t.fs.StringVar(&s, "s", "def", "");
  t.fs.IntVar(&i, "i", 1, "");
  t.fs.Int64Var(&i64, "i64", 2, "");
  t.fs.UintVar(&u, "u", 3, "");
  t.fs.Uint64Var(&u64, "u64", 4, "");
  t.fs.Float64Var(&fl, "f", 5, "");
  t.fs.DurationVar(&du, "d", Second, "");
  EXPECT_EQ(s, "def");
  EXPECT_EQ(du, Second);
  EXPECT_TRUE(t.fs.Parse(Args{"-s", "x", "-i=-1", "-i64", "0x7f", "-u", "0b11", "-u64=9", "-f", "2.5", "-d",
                              "1m", "rest"})
                  .Ok());
  EXPECT_EQ(s, "x");
  EXPECT_EQ(i, -1);
  EXPECT_EQ(i64, 127);
  EXPECT_EQ(u, 3u);
  EXPECT_EQ(u64, 9u);
  EXPECT_EQ(fl, 2.5);
  EXPECT_EQ(du, Minute);
  EXPECT_EQ(t.fs.Args(), Args{"rest"});
  EXPECT_EQ(t.fs.NFlag(), 7);
  std::vector<std::string> visited;
  t.fs.Visit([&](const Flag& f) { visited.push_back(f.Name + "=" + f.Value->String()); });
  EXPECT_EQ(visited, (std::vector<std::string>{"d=1m0s", "f=2.5", "i=-1", "i64=127", "s=x", "u=3", "u64=9"}));
  EXPECT_EQ(t.fs.Lookup("d")->DefValue, "1s");
  EXPECT_EQ(t.fs.Lookup("zz"), nullptr);
  EXPECT_TRUE(t.fs.Set("i", "12").Ok());
  EXPECT_EQ(i, 12);
  EXPECT_EQ(t.fs.Set("zz", "1").Text(), "no such flag -zz");
  EXPECT_TRUE(t.fs.Set("i", "q") == ErrFlagParse());
}

// A boolean value object: the parser's boolean path.
class BoolValue final : public FlagValue {
 public:
  Error Set(std::string_view text) override {
    if (text == "true" || text == "1")
      v = true;
    else if (text == "false" || text == "0")
      v = false;
    else
      return Error::New("parse error");
    return Error();
  }
  std::string String() const override { return v ? "true" : "false"; }
  bool IsBoolFlag() const override { return true; }
  std::string ZeroString() const override { return "false"; }
  bool v = false;
};

class RefusingBool final : public FlagValue {
 public:
  Error Set(std::string_view) override { return Error::New("never"); }
  std::string String() const override { return ""; }
  bool IsBoolFlag() const override { return true; }
};

TEST(FlagSet, BooleanOptions) {
  TestSet t(ContinueOnError);
  auto b = std::make_shared<BoolValue>();
  t.fs.Var(b, "v", "verbose");
  EXPECT_TRUE(t.fs.Parse(Args{"-v", "file"}).Ok());
  EXPECT_TRUE(b->v);
  EXPECT_EQ(t.fs.Args(), Args{"file"});
  EXPECT_TRUE(t.fs.Parse(Args{"-v=false"}).Ok());
  EXPECT_FALSE(b->v);
  EXPECT_EQ(t.fs.Parse(Args{"-v=maybe"}).Text(), "invalid boolean value \"maybe\" for -v: parse error");
  t.fs.Var(std::make_shared<RefusingBool>(), "r", "");
  EXPECT_EQ(t.fs.Parse(Args{"-r"}).Text(), "invalid boolean flag r: never");
}

TEST(FlagSet, PrintDefaultsLayout) {
  {
    TestSet t(ContinueOnError);
    t.fs.String("config-file", "", "config-file=app.config.json");
    t.fs.PrintDefaults();
    EXPECT_EQ(t.out.str(), "  -config-file string\n    \tconfig-file=app.config.json\n");
  }
  {
    TestSet t(ContinueOnError);
    t.fs.Int("n", 5, "count");
    t.fs.PrintDefaults();
    EXPECT_EQ(t.out.str(), "  -n int\n    \tcount (default 5)\n");
  }
  {
    TestSet t(ContinueOnError);
    t.fs.Var(std::make_shared<BoolValue>(), "v", "verbose");
    t.fs.String("plgs", "a,b", "plug-ins to load\nseparated by commas");
    t.fs.Duration("wait", Hour + 30 * Minute, "how long");
    t.fs.Duration("zero", Duration(0), "zero duration");
    t.fs.Float64("ratio", 0.5, "a `factor` for sizes");
    t.fs.Uint64("big", 0, "");
    t.fs.Int64("x", 0, "`` empty type word");
    t.fs.String("q", "say \"hi\"", "quoted");
    t.fs.PrintDefaults();
    EXPECT_EQ(t.out.str(),
              "  -big uint\n    \t\n"
              "  -plgs string\n    \tplug-ins to load\n    \tseparated by commas (default \"a,b\")\n"
              "  -q string\n    \tquoted (default \"say \\\"hi\\\"\")\n"
              "  -ratio factor\n    \ta factor for sizes (default 0.5)\n"
              "  -v\tverbose\n"
              "  -wait duration\n    \thow long (default 1h30m0s)\n"
              "  -x\t empty type word\n"
              "  -zero duration\n    \tzero duration\n");
  }
  Flag f{"k", "one `back quote", std::make_shared<StringValue>(std::make_shared<std::string>()), ""};
  EXPECT_EQ(UnquoteUsage(f), (std::pair<std::string, std::string>{"string", "one `back quote"}));
  struct Custom final : FlagValue {
    Error Set(std::string_view) override { return Error(); }
    std::string String() const override { return ""; }
  };
  f.Value = std::make_shared<Custom>();
  EXPECT_EQ(UnquoteUsage(f).first, "value");
}

TEST(TryFlagParse, FreshLenientSetOverTheProcessArguments) {
  std::string plgs, config;
  const Args args = {"-cmd-addr=:8080", "-plgs", "a,b", "-config-file=c.json"};
  TryFlagParse(
      [&](FlagSet& fs) {
        EXPECT_EQ(fs.Name(), "flag-parse");
        EXPECT_EQ(fs.GetErrorHandling(), LenientOnError);
        fs.StringVar(&plgs, "plgs", "", "");
      },
      args);
  EXPECT_EQ(plgs, "a,b");
  // Another component parses the same arguments again with its own options. An option it does
  // not know takes the argument after it as its value, so the pass goes on to -config-file.
  std::shared_ptr<std::string> cfg;
  TryFlagParse([&](FlagSet& fs) { cfg = fs.String("config-file", "", ""); }, args);
  EXPECT_EQ(*cfg, "c.json");
  TryFlagParse([&](FlagSet& fs) { cfg = fs.String("config-file", "", ""); },
               Args{"-cmd-addr=:8080", "-plgs=a,b", "-config-file", "c.json"});
  EXPECT_EQ(*cfg, "c.json");

  // The process arguments, program path first.
  SetCommandLineArgs(Args{"/usr/bin/plghost", "-config-file", "x.json", "-h"});
  const std::string usage = [&] {
    testing::internal::CaptureStderr();
    TryFlagParse([&](FlagSet& fs) { fs.StringVar(&config, "config-file", "", "config file"); });
    return testing::internal::GetCapturedStderr();
  }();
  EXPECT_EQ(config, "x.json");
  EXPECT_EQ(usage, "Usage of flag-parse:\n  -config-file string\n    \tconfig file\n");
  EXPECT_EQ(CommandLineArgs().front(), "/usr/bin/plghost");
  EXPECT_EQ(CommandLine().GetErrorHandling(), ExitOnError);
}

// Every pass knows the process's options: whatever form each is written in, a pass skips the
// others with their values and reads its own, and a value that looks like an option is a value.
TEST(TryFlagParse, EveryPassSkipsTheProcessOptionsWithTheirValues) {
  SetProcessFlags([](FlagSet& fs) {
    fs.String("app-uuid", "", "identity");
    fs.String("cmd-addr", "", "control address");
    fs.String("config-file", "", "configuration");
    fs.Int64("redial-max-secs", 30, "pause");
  });
  struct Case {
    Args args;
    std::string uuid, cmd_addr;
  };
  const Case cases[] = {
      {{"-config-file", "app.config.json", "-app-uuid", "ABC"}, "ABC", ""},
      {{"-redial-max-secs", "5", "-app-uuid", "ABC"}, "ABC", ""},
      {{"-app-uuid", "X1", "-cmd-addr", "127.0.0.1:8091"}, "X1", "127.0.0.1:8091"},
      {{"--redial-max-secs=abc", "--cmd-addr", ":1", "-app-uuid=-x"}, "-x", ":1"},
      // An option nobody defines takes its value with it; one before an option takes none.
      {{"-cmd-adr", "127.0.0.1:8091", "-app-uuid", "Q", "-v", "-cmd-addr", ":2"}, "Q", ":2"},
      // A word that no option takes ends every pass.
      {{"-app-uuid", "A", "stray", "-cmd-addr", ":3"}, "A", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::shared_ptr<std::string> uuid, cmd_addr;
    TryFlagParse([&](FlagSet& fs) { uuid = fs.String("app-uuid", "", ""); }, c.args);
    TryFlagParse([&](FlagSet& fs) { cmd_addr = fs.String("cmd-addr", "", ""); }, c.args);
    EXPECT_EQ(*uuid, c.uuid);
    EXPECT_EQ(*cmd_addr, c.cmd_addr);
  }
  SetProcessFlags(nullptr);
}

TEST(FlagSet, TheLenientModeListsWhatItSkipped) {
  TestSet t(LenientOnError);
  t.fs.Usage = [] {};
  t.fs.SkipUnknownFlagValues(true);
  t.fs.Int("n", 0, "count");
  t.fs.Var(std::make_shared<BoolValue>(), "v", "verbose");
  EXPECT_TRUE(
      t.fs.Parse(Args{"-x", "1", "---y", "-n", "abc", "-h", "-n=99999999999", "-v=maybe", "-n"}).Ok());
  // Only a value that a flag taking one does not read is of kind kInvalidInput.
  std::vector<std::tuple<std::string, std::string, bool>> got;
  for (const SkippedFlag& s : t.fs.Skipped())
    got.emplace_back(s.name, s.err.Text(), s.err.Is(ErrorKind::kInvalidInput));
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, std::string, bool>>{
                     {"x", "flag provided but not defined: -x", false},
                     {"---y", "bad flag syntax: ---y", false},
                     {"n", "invalid value \"abc\" for flag -n: parse error", true},
                     {"h", "flag: help requested", false},
                     {"n", "invalid value \"99999999999\" for flag -n: value out of range", true},
                     {"v", "invalid boolean value \"maybe\" for -v: parse error", false},
                     {"n", "flag needs an argument: -n", false}}));
  EXPECT_TRUE(t.fs.Skipped()[3].err == ErrHelp());
}

// Random argument lists: the lenient mode never fails and agrees with a direct model of it; the
// other modes report exactly when a strict pass meets an error.
TEST(FlagSet, RandomArgumentLists) {
  const std::vector<std::string> vocabulary = {"-a",    "--a",  "-a=1", "-a=",    "-n", "-n=5",  "-n=x",
                                               "--n",   "0x1F", "-1",   "-u",     "-h", "-help", "-",
                                               "--",    "---x", "-=x",  "--=x",   "x",  "",      "-zz",
                                               "-zz=1", "-d",   "1s",   "-d=bad", "中", "-中",   "-a=b=c"};
  std::mt19937 rng(9);
  for (int round = 0; round < 3000; ++round) {
    Args args;
    for (size_t i = rng() % 8; i > 0; --i) args.push_back(vocabulary[rng() % vocabulary.size()]);

    // Model of the lenient mode: the options recorded as given (a value that does not read is
    // not recorded), the last text given to -a, and where the parse stops.
    std::map<std::string, std::string> want;
    size_t i = 0;
    while (i < args.size()) {
      const std::string& s = args[i];
      if (s.size() < 2 || s[0] != '-') break;
      if (s == "--") {
        ++i;
        break;
      }
      std::string name = s.substr(s[1] == '-' ? 2 : 1);
      ++i;
      if (name.empty() || name[0] == '-' || name[0] == '=') continue;
      std::string value;
      bool has = false;
      if (size_t eq = name.find('=', 1); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
        has = true;
      }
      if (name != "a" && name != "n" && name != "d") continue;
      if (!has) {
        if (i == args.size()) continue;
        value = args[i++];
      }
      const bool reads = name == "a" ||
                         (name == "n" && IntValue(std::make_shared<int32_t>()).Set(value).Ok()) ||
                         (name == "d" && DurationValue(std::make_shared<Duration>()).Set(value).Ok());
      if (reads) want[name] = name == "a" ? value : "";
    }
    const Args want_rest(args.begin() + static_cast<ptrdiff_t>(i), args.end());

    TestSet lenient(LenientOnError);
    lenient.fs.String("a", "", "");
    lenient.fs.Int("n", 0, "");
    lenient.fs.Duration("d", Duration(0), "");
    ASSERT_TRUE(lenient.fs.Parse(args).Ok()) << testing::PrintToString(args);
    EXPECT_EQ(lenient.fs.Args(), want_rest) << testing::PrintToString(args);
    std::map<std::string, std::string> got;
    lenient.fs.Visit([&](const Flag& f) { got[f.Name] = f.Name == "a" ? f.Value->String() : ""; });
    EXPECT_EQ(got, want) << testing::PrintToString(args);

    TestSet strict(ContinueOnError);
    strict.fs.String("a", "", "");
    strict.fs.Int("n", 0, "");
    strict.fs.Duration("d", Duration(0), "");
    const Error err = strict.fs.Parse(args);
    TestSet panicky(PanicOnError);
    panicky.fs.String("a", "", "");
    panicky.fs.Int("n", 0, "");
    panicky.fs.Duration("d", Duration(0), "");
    bool threw = false;
    try {
      panicky.fs.Parse(args);
    } catch (const std::runtime_error& e) {
      threw = true;
      EXPECT_EQ(e.what(), err.Text());
    }
    EXPECT_EQ(threw, !err.Ok()) << testing::PrintToString(args);
    if (!err.Ok() && !(err == ErrHelp())) {
      EXPECT_EQ(strict.out.str().rfind(err.Text() + "\n", 0), 0u);
    }
  }
}

}  // namespace
