// Fixtures of the channel tests: target plug-ins that offer chosen ways of taking data and record
// what reaches them, loaded into the registry "plugs" under names of their own; and a time wheel
// driven tick by tick with a hand-moved clock, for the status tasks.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/registry/create_factory.h"
#include "host/bases/plgbase_module.h"
#include "host/bases/plgbasev0_funcs.h"
#include "host/bases/proj_base_produce.h"
#include "host/channels/channel_probe.h"
#include "host/channels/status_task.h"
#include "host/plugs/plug_caps.h"
#include "host/plugs/plug_registry.h"
#include "host_fixture.h"
#include "runtime/hub/subscribe_center.h"
#include "runtime/wheel/time_wheel.h"
#include "wrapper/super_value.h"

namespace channeltest {

using plgbase::Way;
using utils::Variant;

// One message that reached a target, and the way it came.
struct Delivery {
  Way way = Way::None;
  std::string topic;
  Variant sender, data, tag;
};

// Records the deliveries of a hub's every channel as arriving by way.
inline void RecordHub(const utils::SubscribeCenterRef& hub, Way way, std::shared_ptr<std::vector<Delivery>> got,
                      std::shared_ptr<std::mutex> mu) {
  hub->SubscribeAllChannel(Variant("recorder"), [way, got, mu](const Variant& sender, const std::string& topic,
                                                               const Variant&, const Variant& data, const Variant& tag,
                                                               bool*) {
    std::lock_guard lock(*mu);
    got->push_back({way, topic, sender, data, tag});
    return true;
  });
}

// A plug-in that offers no way of its own; the mixins below add them.
class FakeTarget : public utils::Object {
 public:
  std::vector<Delivery> Got() const {
    std::lock_guard lock(*mu_);
    return *got_;
  }
  void Note(Way way, const std::string& topic, const Variant& sender, const Variant& data, const Variant& tag) {
    std::lock_guard lock(*mu_);
    got_->push_back({way, topic, sender, data, tag});
  }
  utils::Error answer;  // what DispatchData and SendKVs return

 protected:
  std::shared_ptr<std::vector<Delivery>> got_ = std::make_shared<std::vector<Delivery>>();
  std::shared_ptr<std::mutex> mu_ = std::make_shared<std::mutex>();
};

template <class Base>
class WithDispatch : public Base, public plgbase::IDispatchData {
 public:
  utils::Error DispatchData(const std::string& topic, const Variant& sender, const Variant& data,
                            const Variant& tag) override {
    this->Note(Way::Dispatch, topic, sender, data, tag);
    return this->answer;
  }
};

template <class Base>
class WithKVs : public Base, public plgbase::ISendKVs {
 public:
  utils::Error SendKVs(const std::string& topic, const utils::VariantList& values) override {
    EXPECT_EQ(values.size(), 1u);
    this->Note(Way::KVs, topic, {}, values.empty() ? Variant() : values[0], {});
    return this->answer;
  }
};

template <class Base>
class WithSubscriber : public Base, public plgbase::IGetSubscriber {
 public:
  WithSubscriber() { RecordHub(hub, Way::Subscriber, this->got_, this->mu_); }
  utils::SubscribeCenterRef GetSubscriber() override { return hub; }
  const utils::SubscribeCenterRef hub = utils::NewSubscribeCenter();
};

using NoWay = FakeTarget;
using DispatchOnly = WithDispatch<FakeTarget>;
using SubscriberOnly = WithSubscriber<FakeTarget>;
using KVsOnly = WithKVs<FakeTarget>;
using DispatchAndKVs = WithDispatch<WithKVs<FakeTarget>>;
using SubscriberAndKVs = WithSubscriber<WithKVs<FakeTarget>>;
using AllWays = WithDispatch<WithSubscriber<WithKVs<FakeTarget>>>;

// A plain hub as the target; its deliveries are recorded as Way::Hub.
class HubTarget {
 public:
  HubTarget() { RecordHub(hub, Way::Hub, got_, mu_); }
  std::vector<Delivery> Got() const {
    std::lock_guard lock(*mu_);
    return *got_;
  }
  const utils::SubscribeCenterRef hub = utils::NewSubscribeCenter();

 private:
  std::shared_ptr<std::vector<Delivery>> got_ = std::make_shared<std::vector<Delivery>>();
  std::shared_ptr<std::mutex> mu_ = std::make_shared<std::mutex>();
};

// Loads obj into the registry under id, through a creator made for it (type "<id>#<n>", so that a
// second load under one id replaces the object).
inline void Load(const std::string& id, utils::ObjectRef obj) {
  static std::atomic<int> n{0};
  const std::string type = id + "#" + std::to_string(++n);
  // The creator hands the object over once, so that only the registry and the test hold it.
  auto slot = std::make_shared<utils::ObjectRef>(std::move(obj));
  utils::RegisterCreate(type, [slot](const utils::VariantList&) -> utils::Result<utils::ObjectRef> {
    return {std::exchange(*slot, nullptr), {}};
  });
  ASSERT_FALSE(plgbase::innerPlgCheckReloadConf(id, type, {}).err);
}
inline void Unload(const std::string& id) { plgbase::innerPlgCheckReloadConf(id, "NONE", {}); }

// The host's module initialisation, once per test binary.
inline void InitModules() {
  static const bool done = [] {
    plgbase::RegisterModule();
    plgbasev0::RegisterModule();
    return true;
  }();
  (void)done;
}

// Whether text has the shape: '#' a decimal digit, '@' one of [0-9A-Z], '%' a run of lower-case
// hexadecimal digits, any other character itself.
inline bool Shaped(std::string_view text, std::string_view shape) {
  size_t i = 0;
  for (char s : shape) {
    if (s == '%') {
      const size_t from = i;
      while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f'))) ++i;
      if (i == from) return false;
      continue;
    }
    if (i == text.size()) return false;
    const char c = text[i++];
    const bool digit = c >= '0' && c <= '9';
    if (s == '#' ? !digit : s == '@' ? !(digit || (c >= 'A' && c <= 'Z')) : c != s) return false;
  }
  return i == text.size();
}

inline wrapper::SuperValue Conf(const std::string& json) { return wrapper::NewSVObjectFromBufIfErrThenNew(json); }

// A plug-in of the older generation.
class OldPlug : public plgbasev0::ProjBaseProduce {};

// Counts the messages a subscription callback takes.
struct Taken {
  std::atomic<int> n{0};
  utils::SubscribeCallback Callback() {
    return [this](const Variant&, const std::string&, const Variant&, const Variant&, const Variant&, bool*) {
      ++n;
      return true;
    };
  }
};

// Counts of the calls a status task makes.
struct StatusCounts {
  std::atomic<int> status{0}, start{0}, stop{0};
  plgbase::StatusFuncs Funcs() {
    return {[this] { ++status; }, [this] { ++start; }, [this] { ++stop; }};
  }
};

// A wheel of 100 ms steps that only moves when told, its clock on a whole multiple of 10 s. Due
// tasks run on the wheel thread itself.
class ManualWheel {
 public:
  static constexpr utils::Duration kRoll = std::chrono::milliseconds(100);

  ManualWheel() {
    tw_->ConfigClock(clock_);
    tw_->ConfigManualTick(true);
    tw_->SetExecTaskCb([](const utils::TWTaskRecRef& rec) { rec->DoTask(); });
    EXPECT_FALSE(tw_->StartThread());
  }
  ~ManualWheel() { tw_->Stop(); }

  // A scheduler over this wheel that also notes the ids it was given.
  plgbase::FixedIntervalScheduler Scheduler() {
    return [this](const Variant& id, utils::Duration period, std::function<bool()> run) {
      {
        std::lock_guard lock(mu_);
        ids_.push_back(id.String());
      }
      tw_->AddTaskFixedInterval(id, period, std::move(run));
    };
  }
  // The wheel itself, for objects that take a wheel.
  const utils::TimeWheelRef& Wheel() const { return tw_; }
  std::vector<std::string> TaskIds() {
    std::lock_guard lock(mu_);
    return ids_;
  }
  // Moves the clock on by whole seconds, one tick at a time.
  void Seconds(int n) {
    tw_->RemoveByHandleAndWait(0);  // waits until earlier adds are filed
    for (int i = 0; i < n * 10; ++i) {
      clock_->Advance(kRoll);
      tw_->Tick();
    }
  }

 private:
  std::shared_ptr<utils::ManualClock> clock_ =
      std::make_shared<utils::ManualClock>(utils::Time::FromUnix(1600000000, 0, utils::Zone::UTC()));
  utils::TimeWheelRef tw_ = utils::TimeWheel::NewTW(kRoll);
  std::mutex mu_;
  std::vector<std::string> ids_;
};

}  // namespace channeltest
