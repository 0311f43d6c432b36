#include "runtime/redial/redial_backoff.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "foundation/config/config_duration.h"
#include "foundation/config/flag_set.h"
#include "foundation/log/logger.h"
#include "platform/os/thread_random.h"

namespace zuknet {

namespace {

double ThreadUniform() { return static_cast<double>(platform::os::ThreadRandom64() >> 11) * 0x1.0p-53; }

// The option's seconds, and whether the text given last for it read as a number: the parser
// stores a value even for a text it refuses (its nearest limit, or 0), and such a value must
// not become the cap.
class CapSecsValue final : public utils::FlagValue {
 public:
  utils::Error Set(std::string_view text) override {
    given = true;
    err = number_.Set(text);
    return err;
  }
  std::string String() const override { return number_.String(); }
  std::string TypeName() const override { return number_.TypeName(); }
  std::string ZeroString() const override { return number_.ZeroString(); }

  bool given = false;
  utils::Error err;
  const std::shared_ptr<int64_t> secs = std::make_shared<int64_t>(kDefaultRedialCap / utils::Second);

 private:
  utils::Int64Value number_{secs};
};

}  // namespace

utils::Duration RedialCap() {
  static const utils::Duration cap = [] {
    const auto value = std::make_shared<CapSecsValue>();
    utils::TryFlagParse([&](utils::FlagSet& set) {
      set.Var(value, "redial-max-secs",
              "longest pause in seconds between two dials of a client whose server turns it away");
    });
    // A text that does not read is named by the start's notes; a number below 1 here.
    if (!value->given || value->err) return kDefaultRedialCap;
    if (*value->secs <= 0) {
      utils::AppLog()->WarnTypef("STATE", "-redial-max-secs=%d is not above 0: not used, the cap stays %d s",
                                 *value->secs, kDefaultRedialCap / utils::Second);
      return kDefaultRedialCap;
    }
    return utils::ConfigDuration(*value->secs, utils::Second, "redial-max-secs", "STATE");
  }();
  return cap;
}

RedialBackoff::RedialBackoff(const RedialPace& pace, Random random)
    : failedDial_(pace.failedDial),
      first_(pace.first),
      cap_(std::max(pace.cap ? *pace.cap : RedialCap(), pace.first)),
      lived_(pace.lived),
      random_(random ? std::move(random) : Random(ThreadUniform)) {}

void RedialBackoff::Connected(utils::SteadyTime now) { connected_at_ = now; }

bool RedialBackoff::CheckLived(utils::SteadyTime now) {
  if (!connected_at_ || now - *connected_at_ < lived_) return false;
  const bool recovered = reported_;
  streak_ = 0;
  shortLived_ = 0;
  reported_ = false;
  reportedKinds_.reset();
  return recovered;
}

RedialBackoff::Verdict RedialBackoff::Ended(utils::SteadyTime now, const utils::Error& why, bool asked) {
  const bool lived = connected_at_ && now - *connected_at_ >= lived_;
  connected_at_.reset();
  if (asked || lived) return Verdict{utils::Duration(0), false, streak_};
  ++shortLived_;
  utils::Duration nominal = first_;
  for (int i = 1; i < shortLived_ && nominal < cap_; ++i) nominal *= 2;
  return Fail(why.Kind(), std::min(nominal, cap_));
}

RedialBackoff::Verdict RedialBackoff::DialFailed(const utils::Error& err) {
  connected_at_.reset();
  return Fail(err.Kind(), failedDial_);
}

RedialBackoff::Verdict RedialBackoff::Fail(utils::ErrorKind kind, utils::Duration nominal) {
  ++streak_;
  const double factor = 0.8 + 0.4 * std::clamp(random_(), 0.0, 1.0);
  Verdict v;
  v.pause = utils::Duration(static_cast<int64_t>(static_cast<double>(nominal.count()) * factor));
  v.streak = streak_;
  const size_t bit = static_cast<uint8_t>(kind);
  if (!reportedKinds_.test(bit)) {
    v.report = true;
    reported_ = true;
    reportedKinds_.set(bit);
  }
  return v;
}

void LogShortConnection(const std::string& log_type, const std::string& who, const std::string& reason) {
  utils::AppLog()->WarnTypef(log_type, "[%s]连接建立后很快断开, 稍后重连:%s", who, reason);
}

void LogRecovery(const std::string& log_type, const std::string& who, int failures) {
  utils::AppLog()->InfoTypef(log_type, "[%s]连接已恢复, 此前连续失败%d次", who, failures);
}

}  // namespace zuknet
