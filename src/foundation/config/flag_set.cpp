#include "foundation/config/flag_set.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include "foundation/core/no_destructor.h"
#include "foundation/text/date_helpers.h"
#include "foundation/text/strings.h"
#include "foundation/variant/sprintf.h"

namespace utils {
namespace {

char Lower(char c) { return static_cast<char>(c | 0x20); }
bool IsDigit(char c, bool hex) {
  return (c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f');
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Underscores stand only between digits, or between a base prefix and a digit.
bool FloatUnderscoresOK(std::string_view s) {
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && Lower(s[1]) == 'x') {
    i = 2;
    saw = '0';
    hex = true;
  }
  for (; i < s.size(); ++i) {
    if (IsDigit(s[i], hex)) {
      saw = '0';
    } else if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
    } else {
      if (saw == '_') return false;
      saw = '!';
    }
  }
  return saw != '_';
}

// A 64-bit float in the manner of strconv.ParseFloat: decimal or hex (with a p exponent) form,
// underscores between digits, "inf", "infinity" (signed) and "nan" in any case. Overflow gives the
// infinity of its sign with NumErr::Range.
NumParse<double> ParseFloat(std::string_view s) {
  if (s.empty()) return {0, NumErr::Syntax};
  {
    std::string_view t = s;
    double sign = 1;
    const bool signed_text = t[0] == '+' || t[0] == '-';
    if (signed_text) {
      if (t[0] == '-') sign = -1;
      t.remove_prefix(1);
    }
    if (EqualFold(t, "inf") || EqualFold(t, "infinity")) return {sign * HUGE_VAL, NumErr::None};
    if (!signed_text && EqualFold(t, "nan")) return {std::nan(""), NumErr::None};
  }
  size_t i = 0;
  if (s[0] == '+' || s[0] == '-') ++i;
  bool hex = false;
  if (s.size() - i >= 2 && s[i] == '0' && Lower(s[i + 1]) == 'x') {
    hex = true;
    i += 2;
  }
  bool digits = false, dot = false, underscores = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (IsDigit(c, hex)) {
      digits = true;
    } else if (c == '_') {
      underscores = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  if (!digits) return {0, NumErr::Syntax};
  if (i < s.size() && (hex ? Lower(s[i]) == 'p' : Lower(s[i]) == 'e')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool exp_digits = false;
    for (; i < s.size(); ++i) {
      if (s[i] >= '0' && s[i] <= '9')
        exp_digits = true;
      else if (s[i] == '_')
        underscores = true;
      else
        break;
    }
    if (!exp_digits) return {0, NumErr::Syntax};
  } else if (hex) {
    return {0, NumErr::Syntax};  // a hex mantissa needs its p exponent
  }
  if (i != s.size()) return {0, NumErr::Syntax};
  if (underscores && !FloatUnderscoresOK(s)) return {0, NumErr::Syntax};
  std::string clean;
  for (char c : s) {
    if (c != '_') clean += c;
  }
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(clean.c_str(), &end);
  if (end != clean.c_str() + clean.size()) return {0, NumErr::Syntax};
  if (errno == ERANGE && std::isinf(v)) return {v, NumErr::Range};
  return {v, NumErr::None};  // an underflow reads as the nearest value, zero included
}

Error NumError(NumErr e) {
  switch (e) {
    case NumErr::None:
      return Error();
    case NumErr::Syntax:
      return ErrFlagParse();
    case NumErr::Range:
      return ErrFlagRange();
  }
  return Error();
}

// An argument that the parse reads as an option (else it ends the options).
bool IsOption(const std::string& arg) { return arg.size() >= 2 && arg[0] == '-'; }

template <class T>
std::shared_ptr<T> NonOwning(T* p) {
  return std::shared_ptr<T>(std::shared_ptr<void>(), p);
}

std::mutex& ArgsMu() {
  static std::mutex mu;
  return mu;
}
std::vector<std::string>*& ArgsOverride() {
  static std::vector<std::string>* args = nullptr;
  return args;
}

// Guarded by ArgsMu().
std::function<void(FlagSet&)>& ProcessFlags() {
  static NoDestructor<std::function<void(FlagSet&)>> define;
  return *define;
}

}  // namespace

const Error& ErrHelp() {
  static const Error e = Error::New("flag: help requested");
  return e;
}
const Error& ErrFlagParse() {
  static const Error e = Error::New("parse error");
  return e;
}
const Error& ErrFlagRange() {
  static const Error e = Error::New("value out of range");
  return e;
}

// ---- Value kinds ----

template <typename T>
Error IntegerValue<T>::Set(std::string_view text) {
  constexpr int kBits = static_cast<int>(sizeof(T) * 8);
  if constexpr (std::is_signed_v<T>) {
    const NumParse<int64_t> r = StrconvParseInt(text, 0, kBits);
    *p_ = static_cast<T>(r.value);
    return NumError(r.err);
  } else {
    const NumParse<uint64_t> r = StrconvParseUint(text, 0, kBits);
    *p_ = static_cast<T>(r.value);
    return NumError(r.err);
  }
}
template class IntegerValue<int32_t>;
template class IntegerValue<int64_t>;
template class IntegerValue<uint32_t>;
template class IntegerValue<uint64_t>;

Error Float64Value::Set(std::string_view text) {
  const NumParse<double> r = ParseFloat(text);
  *p_ = r.value;
  return NumError(r.err);
}
std::string Float64Value::String() const { return FormatFloat(*p_, 'g', -1, 64); }

Error DurationValue::Set(std::string_view text) {
  const std::optional<Duration> d = ParseDurationStrict(text);
  *p_ = d.value_or(Duration(0));
  return d ? Error() : ErrFlagParse();
}
std::string DurationValue::String() const { return DurationStr(*p_); }

// ---- Usage helpers ----

std::pair<std::string, std::string> UnquoteUsage(const Flag& flag) {
  const std::string& usage = flag.Usage;
  const size_t i = usage.find('`');
  if (i != std::string::npos) {
    const size_t j = usage.find('`', i + 1);
    if (j != std::string::npos) {
      std::string name = usage.substr(i + 1, j - i - 1);
      return {name, usage.substr(0, i) + name + usage.substr(j + 1)};
    }
  }
  return {flag.Value ? flag.Value->TypeName() : "value", usage};
}

// ---- FlagSet ----

std::ostream& FlagSet::Output() const { return output_ != nullptr ? *output_ : std::cerr; }

void FlagSet::Var(std::shared_ptr<FlagValue> value, std::string_view name, std::string_view usage) {
  if (!value) throw std::invalid_argument("flag: nil value for -" + std::string(name));
  if (formal_.find(name) != formal_.end()) {
    const std::string msg =
        name_.empty() ? Sprintf("flag redefined: %s", name) : Sprintf("%s flag redefined: %s", name_, name);
    Output() << msg << '\n' << std::flush;
    throw std::logic_error(msg);
  }
  Flag f{std::string(name), std::string(usage), value, value->String()};
  formal_.emplace(std::string(name), std::move(f));
}

std::shared_ptr<std::string> FlagSet::String(std::string_view name, std::string_view def,
                                             std::string_view usage) {
  auto p = std::make_shared<std::string>(def);
  Var(std::make_shared<StringValue>(p), name, usage);
  return p;
}
std::shared_ptr<int32_t> FlagSet::Int(std::string_view name, int32_t def, std::string_view usage) {
  auto p = std::make_shared<int32_t>(def);
  Var(std::make_shared<IntValue>(p), name, usage);
  return p;
}
std::shared_ptr<int64_t> FlagSet::Int64(std::string_view name, int64_t def, std::string_view usage) {
  auto p = std::make_shared<int64_t>(def);
  Var(std::make_shared<Int64Value>(p), name, usage);
  return p;
}
std::shared_ptr<uint64_t> FlagSet::Uint64(std::string_view name, uint64_t def, std::string_view usage) {
  auto p = std::make_shared<uint64_t>(def);
  Var(std::make_shared<Uint64Value>(p), name, usage);
  return p;
}
std::shared_ptr<double> FlagSet::Float64(std::string_view name, double def, std::string_view usage) {
  auto p = std::make_shared<double>(def);
  Var(std::make_shared<Float64Value>(p), name, usage);
  return p;
}
std::shared_ptr<utils::Duration> FlagSet::Duration(std::string_view name, utils::Duration def,
                                                   std::string_view usage) {
  auto p = std::make_shared<utils::Duration>(def);
  Var(std::make_shared<DurationValue>(p), name, usage);
  return p;
}

void FlagSet::StringVar(std::string* p, std::string_view name, std::string_view def, std::string_view usage) {
  *p = std::string(def);
  Var(std::make_shared<StringValue>(NonOwning(p)), name, usage);
}
void FlagSet::IntVar(int32_t* p, std::string_view name, int32_t def, std::string_view usage) {
  *p = def;
  Var(std::make_shared<IntValue>(NonOwning(p)), name, usage);
}
void FlagSet::Int64Var(int64_t* p, std::string_view name, int64_t def, std::string_view usage) {
  *p = def;
  Var(std::make_shared<Int64Value>(NonOwning(p)), name, usage);
}
void FlagSet::UintVar(uint32_t* p, std::string_view name, uint32_t def, std::string_view usage) {
  *p = def;
  Var(std::make_shared<UintValue>(NonOwning(p)), name, usage);
}
void FlagSet::Uint64Var(uint64_t* p, std::string_view name, uint64_t def, std::string_view usage) {
  *p = def;
  Var(std::make_shared<Uint64Value>(NonOwning(p)), name, usage);
}
void FlagSet::Float64Var(double* p, std::string_view name, double def, std::string_view usage) {
  *p = def;
  Var(std::make_shared<Float64Value>(NonOwning(p)), name, usage);
}
void FlagSet::DurationVar(utils::Duration* p, std::string_view name, utils::Duration def,
                          std::string_view usage) {
  *p = def;
  Var(std::make_shared<DurationValue>(NonOwning(p)), name, usage);
}

void FlagSet::RunUsage() {
  if (Usage)
    Usage();
  else
    DefaultUsage();
}

Error FlagSet::Fail(const std::string& text, ErrorKind kind) {
  if (error_handling_ != LenientOnError) {
    Output() << text << '\n' << std::flush;
    RunUsage();
  }
  return Error::New(kind, text);
}

FlagSet::Step FlagSet::ParseOne(Error& err, bool& skip_arg, std::string& name) {
  skip_arg = false;
  if (args_.empty()) return Step::Done;
  const std::string s = args_.front();
  if (!IsOption(s)) return Step::Done;
  size_t minuses = 1;
  if (s[1] == '-') {
    minuses = 2;
    if (s.size() == 2) {  // "--" ends the options
      args_.erase(args_.begin());
      return Step::Done;
    }
  }
  name = s.substr(minuses);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    name = s;
    skip_arg = true;
    err = Fail(Sprintf("bad flag syntax: %s", s));
    return Step::Failed;
  }
  args_.erase(args_.begin());
  bool has_value = false;
  std::string value;
  if (const size_t eq = name.find('=', 1); eq != std::string::npos) {
    value = name.substr(eq + 1);
    has_value = true;
    name.resize(eq);
  }
  const auto it = formal_.find(name);
  if (it == formal_.end()) {
    if (name == "help" || name == "h") {
      RunUsage();
      err = ErrHelp();
      return Step::Failed;
    }
    err = Fail(Sprintf("flag provided but not defined: -%s", name));
    if (skip_unknown_values_ && !has_value && !args_.empty() && !IsOption(args_.front())) {
      args_.erase(args_.begin());
    }
    return Step::Failed;
  }
  Flag& flag = it->second;
  if (flag.Value->IsBoolFlag()) {
    if (has_value) {
      if (Error e = flag.Value->Set(value)) {
        err = Fail(Sprintf("invalid boolean value %q for -%s: %v", value, name, e));
        return Step::Failed;
      }
    } else if (Error e = flag.Value->Set("true")) {
      err = Fail(Sprintf("invalid boolean flag %s: %v", name, e));
      return Step::Failed;
    }
  } else {
    if (!has_value && !args_.empty()) {
      value = args_.front();
      args_.erase(args_.begin());
      has_value = true;
    }
    if (!has_value) {
      err = Fail(Sprintf("flag needs an argument: -%s", name));
      return Step::Failed;
    }
    if (Error e = flag.Value->Set(value)) {
      err = Fail(Sprintf("invalid value %q for flag -%s: %v", value, name, e), ErrorKind::kInvalidInput);
      return Step::Failed;
    }
  }
  actual_[name] = &flag;
  return Step::Seen;
}

Error FlagSet::Parse(std::span<const std::string> args) {
  parsed_ = true;
  args_.assign(args.begin(), args.end());
  for (;;) {
    Error err;
    bool skip_arg = false;
    std::string name;
    const Step step = ParseOne(err, skip_arg, name);
    if (step == Step::Seen) continue;
    if (step == Step::Done) break;
    switch (error_handling_) {
      case ContinueOnError:
        return err;
      case ExitOnError:
        // Ends at once like a process exit without unwinding: other threads may still run, so
        // static destructors must not.
        Output() << std::flush;
        std::cerr << std::flush;
        std::fflush(nullptr);
        std::_Exit(err == ErrHelp() ? 0 : 2);
      case PanicOnError:
        throw std::runtime_error(err.Text());
      case LenientOnError:
      default:
        // The offending argument is skipped; an argument of bad syntax is still in place.
        skipped_.push_back({std::move(name), err});
        if (skip_arg && !args_.empty()) args_.erase(args_.begin());
        break;
    }
  }
  return Error();
}

Error FlagSet::Parse(std::initializer_list<std::string_view> args) {
  const std::vector<std::string> list(args.begin(), args.end());
  return Parse(std::span<const std::string>(list));
}

Error FlagSet::Set(std::string_view name, std::string_view value) {
  const auto it = formal_.find(name);
  if (it == formal_.end()) return Error::New(Sprintf("no such flag -%v", name));
  if (Error e = it->second.Value->Set(value)) return e;
  actual_[std::string(name)] = &it->second;
  return Error();
}

std::string FlagSet::Arg(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= args_.size()) return {};
  return args_[static_cast<size_t>(i)];
}

const Flag* FlagSet::Lookup(std::string_view name) const {
  const auto it = formal_.find(name);
  return it == formal_.end() ? nullptr : &it->second;
}

void FlagSet::VisitAll(const std::function<void(const Flag&)>& fn) const {
  for (const auto& [name, flag] : formal_) fn(flag);
}

void FlagSet::Visit(const std::function<void(const Flag&)>& fn) const {
  for (const auto& [name, flag] : actual_) fn(*flag);
}

void FlagSet::PrintDefaults() const {
  std::ostream& out = Output();
  VisitAll([&out](const Flag& flag) {
    std::string b = "  -" + flag.Name;
    auto [type_word, usage] = UnquoteUsage(flag);
    if (!type_word.empty()) b += " " + type_word;
    b += b.size() <= 4 ? "\t" : "\n    \t";
    for (char c : usage) {
      b += c;
      if (c == '\n') b += "    \t";
    }
    if (flag.DefValue != flag.Value->ZeroString()) {
      b += flag.Value->QuoteDefault() ? Sprintf(" (default %q)", flag.DefValue)
                                      : Sprintf(" (default %v)", flag.DefValue);
    }
    b += '\n';
    out << b;
  });
  out << std::flush;
}

void FlagSet::DefaultUsage() const {
  if (name_.empty())
    Output() << "Usage:\n";
  else
    Output() << "Usage of " << name_ << ":\n";
  PrintDefaults();
}

// ---- Process arguments and the default sets ----

std::vector<std::string> CommandLineArgs() {
  {
    std::lock_guard<std::mutex> lock(ArgsMu());
    if (ArgsOverride() != nullptr) return *ArgsOverride();
  }
  std::vector<std::string> args;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

void SetCommandLineArgs(std::vector<std::string> args) {
  std::lock_guard<std::mutex> lock(ArgsMu());
  delete ArgsOverride();
  ArgsOverride() = new std::vector<std::string>(std::move(args));
}

void SetCommandLineArgs(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  SetCommandLineArgs(std::move(args));
}

FlagSet& CommandLine() {
  static FlagSet* set = [] {
    const std::vector<std::string> args = CommandLineArgs();
    auto* fs = new FlagSet(args.empty() ? std::string() : args[0], ExitOnError);
    fs->Usage = [fs] {
      fs->Output() << "Usage of " << fs->Name() << ":\n";
      fs->PrintDefaults();
    };
    return fs;
  }();
  return *set;
}

void SetProcessFlags(std::function<void(FlagSet&)> define_all) {
  std::lock_guard<std::mutex> lock(ArgsMu());
  ProcessFlags() = std::move(define_all);
}

void TryFlagParse(const std::function<void(FlagSet&)>& define, std::span<const std::string> args) {
  FlagSet fs("flag-parse", LenientOnError);
  fs.Usage = [&fs] { fs.DefaultUsage(); };
  fs.SkipUnknownFlagValues(true);
  if (define) define(fs);
  std::function<void(FlagSet&)> define_all;
  {
    std::lock_guard<std::mutex> lock(ArgsMu());
    define_all = ProcessFlags();
  }
  if (define_all) {
    // The other passes' options, so that their values are skipped as values.
    FlagSet all;
    define_all(all);
    all.VisitAll([&fs](const Flag& flag) {
      if (fs.Lookup(flag.Name) == nullptr) fs.Var(flag.Value, flag.Name, flag.Usage);
    });
  }
  fs.Parse(args);
}

void TryFlagParse(const std::function<void(FlagSet&)>& define) {
  std::vector<std::string> args = CommandLineArgs();
  if (!args.empty()) args.erase(args.begin());
  TryFlagParse(define, args);
}

}  // namespace utils
