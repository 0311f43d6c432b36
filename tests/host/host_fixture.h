// Fixtures of the host tests: a logger that records every line, and configurable plug-in types
// registered under names of their own, which count what the registry does to them.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log/logger.h"
#include "foundation/registry/create_factory.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/sprintf.h"
#include "host/bases/plg_base.h"
#include "host/plugs/item_policy.h"
#include "wrapper/super_value.h"

namespace hosttest {

struct LogLine {
  std::string level;  // "debug", "info", "warn", "error"
  std::string type;
  std::string text;
};

// Installed for the life of the object; the logger it replaced comes back afterwards.
class RecordingLogger final : public utils::ILogger {
 public:
  static std::shared_ptr<RecordingLogger> Install() {
    auto logger = std::make_shared<RecordingLogger>();
    logger->previous_ = utils::SetAppLog(logger);
    return logger;
  }
  void Uninstall() { utils::SetAppLog(previous_); }

  std::vector<LogLine> Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // Lines whose text contains needle.
  std::vector<LogLine> Find(std::string_view needle) const {
    std::vector<LogLine> out;
    for (auto& l : Lines()) {
      if (l.text.find(needle) != std::string::npos) out.push_back(l);
    }
    return out;
  }

  void Close() override {}
  void DebugV(const utils::SourceLocation&, std::span<const utils::Variant> v) override { Add("debug", "", utils::SprintValues(v)); }
  void DebugTypefV(const utils::SourceLocation&, std::string_view t, std::string_view f, std::span<const utils::Variant> v) override {
    Add("debug", t, utils::SprintfList(f, v));
  }
  void DebugfV(const utils::SourceLocation&, std::string_view f, std::span<const utils::Variant> v) override { Add("debug", "", utils::SprintfList(f, v)); }
  void ErrV(const utils::SourceLocation&, std::span<const utils::Variant> v) override { Add("error", "", utils::SprintValues(v)); }
  void ErrTypefV(const utils::SourceLocation&, std::string_view t, std::string_view f, std::span<const utils::Variant> v) override {
    Add("error", t, utils::SprintfList(f, v));
  }
  void ErrfV(const utils::SourceLocation&, std::string_view f, std::span<const utils::Variant> v) override { Add("error", "", utils::SprintfList(f, v)); }
  void InfoV(const utils::SourceLocation&, std::span<const utils::Variant> v) override { Add("info", "", utils::SprintValues(v)); }
  void InfoTypefV(const utils::SourceLocation&, std::string_view t, std::string_view f, std::span<const utils::Variant> v) override {
    Add("info", t, utils::SprintfList(f, v));
  }
  void InfofV(const utils::SourceLocation&, std::string_view f, std::span<const utils::Variant> v) override { Add("info", "", utils::SprintfList(f, v)); }
  void WarnV(const utils::SourceLocation&, std::span<const utils::Variant> v) override { Add("warn", "", utils::SprintValues(v)); }
  void WarnTypefV(const utils::SourceLocation&, std::string_view t, std::string_view f, std::span<const utils::Variant> v) override {
    Add("warn", t, utils::SprintfList(f, v));
  }
  void WarnfV(const utils::SourceLocation&, std::string_view f, std::span<const utils::Variant> v) override { Add("warn", "", utils::SprintfList(f, v)); }

 private:
  void Add(std::string level, std::string_view type, std::string text) {
    std::lock_guard lock(mu_);
    lines_.push_back({std::move(level), std::string(type), std::move(text)});
  }
  mutable std::mutex mu_;
  std::vector<LogLine> lines_;
  std::shared_ptr<utils::ILogger> previous_;
};

// What a FakePlug does when configured.
enum class ConfOutcome { Ok, Unchanged, Fail, Throw };

// Counters shared by every object of one fake type.
struct FakeStats {
  std::atomic<int> created{0}, set_id{0}, on_create{0}, reload{0}, released{0}, closed{0};
  std::atomic<int> conf_outcome{static_cast<int>(ConfOutcome::Ok)};
  std::atomic<bool> throw_on_create{false};
  std::atomic<int> create_delay_ms{0};
  // What the last configuration found as the peers its targets may reach.
  std::atomic<platform::net::PeerScope> peers{platform::net::PeerScope::kAny};
};

// A plug-in configured through IReloadConf and released through IObjectNotify code 1.
class FakePlug : public plgbase::PlgBase, public wrapper::IReloadConf, public utils::IObjectNotify, public utils::IOnCreate {
 public:
  explicit FakePlug(std::shared_ptr<FakeStats> stats) : stats_(std::move(stats)) {}
  void SetPlugID(const std::string& id) override {
    ++stats_->set_id;
    PlgBase::SetPlugID(id);
  }
  void OnCreate() override { ++stats_->on_create; }
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override {
    ++stats_->reload;
    stats_->peers = plgbase::PeerScopeOfThisLoad();
    {
      std::lock_guard lock(mu_);  // concurrent loads of one id configure one object at once
      last_conf_ = conf.AsJSONBytes(true);
    }
    switch (static_cast<ConfOutcome>(stats_->conf_outcome.load())) {
      case ConfOutcome::Ok: return {};
      case ConfOutcome::Unchanged: return utils::UnChangedErr();
      case ConfOutcome::Fail: return utils::Error::New("bad conf");
      case ConfOutcome::Throw: throw std::runtime_error("conf blew up");
    }
    return {};
  }
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant&, int code, const utils::Variant&) override {
    if (code == utils::NotifyCodeRelease) {
      ++stats_->released;
      Release();
    }
    return {};
  }
  utils::Error Close() override {
    ++stats_->closed;
    return PlgBase::Close();
  }
  std::string LastConf() const {
    std::lock_guard lock(mu_);
    return last_conf_;
  }

 private:
  std::shared_ptr<FakeStats> stats_;
  mutable std::mutex mu_;
  std::string last_conf_;
};

// Registers a FakePlug type under name (once per name) with its declaration and returns its
// counters.
inline std::shared_ptr<FakeStats> RegisterFake(
    const std::string& name, utils::CreatorDeclaration declaration = utils::OperatorOnly()) {
  auto stats = std::make_shared<FakeStats>();
  utils::RegisterCreate(
      name,
      [stats](const utils::VariantList&) -> utils::Result<utils::ObjectRef> {
        if (stats->throw_on_create) throw std::runtime_error("creator blew up");
        if (int ms = stats->create_delay_ms.load())
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));  // a slow creator, as the test sets it
        ++stats->created;
        return {std::make_shared<FakePlug>(stats), {}};
      },
      std::move(declaration));
  return stats;
}

}  // namespace hosttest
