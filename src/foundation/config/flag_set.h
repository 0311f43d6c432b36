// FlagSet: the command-line option parser. Options are written -name value, -name=value, or with
// two hyphens (--name value); "--" alone ends the options, and so does the first argument that
// is not an option (a lone "-" included). Value kinds: 32- and 64-bit signed and unsigned
// integers (base from the prefix: 0x, 0b, 0o or a leading 0; underscores between digits), 64-bit
// floats, durations (1h30m, 2.5s ...) and texts. A value object that answers IsBoolFlag() true
// takes no separate value argument.
//
// What Parse does with an error depends on the set's ErrorHandling:
//   ContinueOnError (0)  writes the error and the usage to the output, returns the error;
//   ExitOnError (1)      the same, then ends the process (status 0 after -h/-help, else 2);
//   PanicOnError (2)     the same, then throws std::runtime_error with the error's text;
//   LenientOnError (3)   writes nothing, skips the offending argument and goes on; Parse then
//                        always succeeds. -h and -help still run the usage.
// In the lenient mode an option the set does not define is skipped alone, so when its value is
// given as a separate argument, that value is a non-option and ends the parse, unless the set
// is told that undefined options take values (SkipUnknownFlagValues): the next argument is then
// skipped with the option when it is not an option itself. Skipped() lists what the lenient
// mode skipped, each with the error it would have given: of kind kInvalidInput when a flag that
// takes a value (not a boolean) was given one that does not read as its type, else kOther
// (ErrHelp() after -h and -help).
//
// Every component that takes options calls TryFlagParse with a function that defines its own
// options on a fresh lenient set named "flag-parse"; the process arguments are parsed again
// for each. Each pass also defines the process's other options (SetProcessFlags), bound to
// values it drops, so that it skips them with their values wherever they stand. Option values
// outlive the set: String(), Int() ... return shared references.
//
// Defining a name twice is a programming error: "%s flag redefined: %s" (set name, option name;
// "flag redefined: %s" for a set without name) is written to the output and thrown as
// std::logic_error.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/core/error.h"
#include "foundation/variant/date_time.h"
#include "foundation/variant/variant.h"

namespace utils {

enum ErrorHandling : int { ContinueOnError = 0, ExitOnError = 1, PanicOnError = 2, LenientOnError = 3 };

// The errors of the package, each one value compared by identity: "flag: help requested", and
// "parse error" / "value out of range", to which the value kinds map their failures.
const Error& ErrHelp();
const Error& ErrFlagParse();
const Error& ErrFlagRange();

// The value of an option.
class FlagValue {
 public:
  virtual ~FlagValue() = default;
  // Stores the value read from text; the error when it does not read (a value is stored anyway).
  virtual Error Set(std::string_view text) = 0;
  virtual std::string String() const = 0;
  virtual Variant Get() const { return Variant(String()); }
  virtual bool IsBoolFlag() const { return false; }
  // The type word of the usage text: "" for a boolean option, "value" for other custom kinds.
  virtual std::string TypeName() const { return IsBoolFlag() ? "" : "value"; }
  // The text form of a fresh value of this kind; a default equal to it is not shown.
  virtual std::string ZeroString() const { return ""; }
  // Whether the usage shows the default in double quotes (the text kind).
  virtual bool QuoteDefault() const { return false; }
};

// The built-in kinds, each bound to a variable that parsing writes.
// An integer of type T; parsing takes the base prefixes 0x, 0o, 0b and a leading 0, and refuses
// values out of T's range.
template <typename T>
class IntegerValue final : public FlagValue {
 public:
  explicit IntegerValue(std::shared_ptr<T> p) : p_(std::move(p)) {}
  Error Set(std::string_view text) override;
  std::string String() const override { return std::to_string(*p_); }
  Variant Get() const override { return Variant(*p_); }
  std::string TypeName() const override { return std::is_signed_v<T> ? "int" : "uint"; }
  std::string ZeroString() const override { return "0"; }

 private:
  std::shared_ptr<T> p_;
};
using IntValue = IntegerValue<int32_t>;
using Int64Value = IntegerValue<int64_t>;
using UintValue = IntegerValue<uint32_t>;
using Uint64Value = IntegerValue<uint64_t>;
extern template class IntegerValue<int32_t>;
extern template class IntegerValue<int64_t>;
extern template class IntegerValue<uint32_t>;
extern template class IntegerValue<uint64_t>;

// Shortest round-trip text; exponent form below 1e-4 and from 1e6 up (0.5, 25, 1e+06, 1e-05).
class Float64Value final : public FlagValue {
 public:
  explicit Float64Value(std::shared_ptr<double> p) : p_(std::move(p)) {}
  Error Set(std::string_view text) override;
  std::string String() const override;
  Variant Get() const override { return Variant(*p_); }
  std::string TypeName() const override { return "float"; }
  std::string ZeroString() const override { return "0"; }

 private:
  std::shared_ptr<double> p_;
};

// Text form as DurationStr: 1h30m0s, 2.5s, 0s. Get() gives the nanoseconds as a 64-bit integer.
class DurationValue final : public FlagValue {
 public:
  explicit DurationValue(std::shared_ptr<Duration> p) : p_(std::move(p)) {}
  Error Set(std::string_view text) override;
  std::string String() const override;
  Variant Get() const override { return Variant(static_cast<int64_t>(p_->count())); }
  std::string TypeName() const override { return "duration"; }
  std::string ZeroString() const override { return "0s"; }

 private:
  std::shared_ptr<Duration> p_;
};

class StringValue final : public FlagValue {
 public:
  explicit StringValue(std::shared_ptr<std::string> p) : p_(std::move(p)) {}
  Error Set(std::string_view text) override {
    *p_ = std::string(text);
    return Error();
  }
  std::string String() const override { return *p_; }
  Variant Get() const override { return Variant(*p_); }
  std::string TypeName() const override { return "string"; }
  bool QuoteDefault() const override { return true; }

 private:
  std::shared_ptr<std::string> p_;
};

// An argument that the lenient mode skipped: the option's name (the whole argument for bad
// syntax) and the error a strict mode would have given.
struct SkippedFlag {
  std::string name;
  Error err;
};

struct Flag {
  std::string Name;
  std::string Usage;  // help text
  std::shared_ptr<FlagValue> Value;
  std::string DefValue;  // the value's text form when the option was defined
};

// (type word, usage): a word between the first two back quotes of the usage is the type word and
// the back quotes are dropped from the usage; otherwise the value kind's TypeName().
std::pair<std::string, std::string> UnquoteUsage(const Flag& flag);

class FlagSet {
 public:
  explicit FlagSet(std::string name = "", ErrorHandling handling = ContinueOnError)
      : name_(std::move(name)), error_handling_(handling) {}
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // Prints the usage text on errors and for -h / -help; empty means DefaultUsage().
  std::function<void()> Usage;

  // ---- Defining ----
  void Var(std::shared_ptr<FlagValue> value, std::string_view name, std::string_view usage);
  std::shared_ptr<std::string> String(std::string_view name, std::string_view def, std::string_view usage);
  std::shared_ptr<int32_t> Int(std::string_view name, int32_t def, std::string_view usage);
  std::shared_ptr<int64_t> Int64(std::string_view name, int64_t def, std::string_view usage);
  std::shared_ptr<uint64_t> Uint64(std::string_view name, uint64_t def, std::string_view usage);
  std::shared_ptr<double> Float64(std::string_view name, double def, std::string_view usage);
  std::shared_ptr<utils::Duration> Duration(std::string_view name, utils::Duration def,
                                            std::string_view usage);
  // The same bound to the caller's variable, which must outlive the set's parsing.
  void StringVar(std::string* p, std::string_view name, std::string_view def, std::string_view usage);
  void IntVar(int32_t* p, std::string_view name, int32_t def, std::string_view usage);
  void Int64Var(int64_t* p, std::string_view name, int64_t def, std::string_view usage);
  void UintVar(uint32_t* p, std::string_view name, uint32_t def, std::string_view usage);
  void Uint64Var(uint64_t* p, std::string_view name, uint64_t def, std::string_view usage);
  void Float64Var(double* p, std::string_view name, double def, std::string_view usage);
  void DurationVar(utils::Duration* p, std::string_view name, utils::Duration def, std::string_view usage);

  // ---- Parsing ----
  // args without the program path.
  Error Parse(std::span<const std::string> args);
  Error Parse(std::initializer_list<std::string_view> args);
  bool Parsed() const { return parsed_; }
  // Whether an undefined option takes the next argument as its value (when that argument is not
  // an option); off unless set.
  void SkipUnknownFlagValues(bool on) { skip_unknown_values_ = on; }
  // What the lenient mode skipped in the parses so far, in order (help requests included).
  const std::vector<SkippedFlag>& Skipped() const { return skipped_; }
  // Sets a defined option as if given on the command line; "no such flag -<name>" otherwise.
  Error Set(std::string_view name, std::string_view value);

  // ---- After parsing ----
  const std::vector<std::string>& Args() const { return args_; }  // from the first non-option on
  std::string Arg(int i) const;                                   // "" when there is none
  int NArg() const { return static_cast<int>(args_.size()); }
  int NFlag() const { return static_cast<int>(actual_.size()); }
  const Flag* Lookup(std::string_view name) const;
  void VisitAll(const std::function<void(const Flag&)>& fn) const;  // defined options, byte order
  void Visit(const std::function<void(const Flag&)>& fn) const;     // given options, byte order

  // ---- Usage ----
  // One entry per defined option in byte order of the names:
  //   "  -name type\n    \t" usage (each line feed followed by four spaces and a tab)
  //   " (default %q)" for texts, " (default %v)" for other kinds unless the default is the zero
  //   value of its kind; a one-letter option without type word takes a tab instead of
  //   "\n    \t".
  void PrintDefaults() const;
  // "Usage of <name>:\n" ("Usage:\n" without name), then PrintDefaults().
  void DefaultUsage() const;

  const std::string& Name() const { return name_; }
  ErrorHandling GetErrorHandling() const { return error_handling_; }
  std::ostream& Output() const;  // standard error unless set
  void SetOutput(std::ostream* out) { output_ = out; }

 private:
  enum class Step { Seen, Done, Failed };
  Step ParseOne(Error& err, bool& skip_arg, std::string& name);
  Error Fail(const std::string& text, ErrorKind kind = ErrorKind::kOther);
  void RunUsage();

  std::string name_;
  bool parsed_ = false;
  std::map<std::string, Flag*, std::less<>> actual_;
  std::map<std::string, Flag, std::less<>> formal_;
  std::vector<std::string> args_;
  ErrorHandling error_handling_;
  std::ostream* output_ = nullptr;
  bool skip_unknown_values_ = false;
  std::vector<SkippedFlag> skipped_;
};

// The process arguments, program path first: those given to SetCommandLineArgs, else
// /proc/self/cmdline.
std::vector<std::string> CommandLineArgs();
void SetCommandLineArgs(int argc, const char* const* argv);
void SetCommandLineArgs(std::vector<std::string> args);

// The process-wide default set: named after the program path, ExitOnError, its usage
// "Usage of <program path>:\n" and the defaults.
FlagSet& CommandLine();

// Declares every option of the process (define_all defines them all on a set). Each pass of
// TryFlagParse then skips the values of the options it does not read itself.
void SetProcessFlags(std::function<void(FlagSet&)> define_all);

// A fresh set "flag-parse" in LenientOnError mode whose usage is its DefaultUsage(); define adds
// the caller's options, the process's other options (SetProcessFlags) are added bound to values
// that are dropped, undefined options take values (SkipUnknownFlagValues); then the process
// arguments after the program path (or args) are parsed.
void TryFlagParse(const std::function<void(FlagSet&)>& define);
void TryFlagParse(const std::function<void(FlagSet&)>& define, std::span<const std::string> args);

}  // namespace utils
