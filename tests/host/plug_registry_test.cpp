#include "host/plugs/plug_registry.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "foundation/core/utf8.h"
#include "foundation/threads/panic.h"
#include "host/plugs/plug_change_log.h"
#include "host/plugs/plug_items.h"
#include "host_fixture.h"
#include "runtime/core/debug_mode.h"

namespace {

using hosttest::ConfOutcome;
using wrapper::SuperValue;

// One event seen on the plug-in event centre.
struct Event {
  std::string topic;
  utils::ObjectRef sender;
  std::string id;
};

class PlugRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    id_ = std::string("reg-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (const char* topic : {plgbase::kTopicPlugRelease, plgbase::kTopicPlugChanged}) {
      plgbase::PlugEventCenter()->SubscribeChannel(
          topic, utils::Variant(id_),
          [this](const utils::Variant& sender, const std::string& channel, const utils::Variant&,
                 const utils::Variant& data, const utils::Variant&, bool*) {
            const std::string* id = data.Get<std::string>();
            const utils::ObjectRef* obj = sender.Get<utils::ObjectRef>();
            if (id && *id == id_) {
              std::lock_guard lock(mu_);
              events_.push_back({channel, obj ? *obj : nullptr, *id});
            }
            return true;
          });
    }
  }
  void TearDown() override {
    for (const char* topic : {plgbase::kTopicPlugRelease, plgbase::kTopicPlugChanged}) {
      plgbase::PlugEventCenter()->UnsubscribeChannel(topic, utils::Variant(id_));
    }
  }

  std::string Type(std::string_view suffix) const { return id_ + "." + std::string(suffix); }
  plgbase::PlugLoadResult Load(const std::string& type, std::string_view conf = "{}") {
    return plgbase::innerPlgCheckReloadConf(id_, type, wrapper::NewSVObjectFromBufIfErrThenNew(conf));
  }
  std::vector<Event> Events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  // This test's change-log records, oldest first.
  SuperValue ChangeLog() {
    SuperValue list = SuperValue::NewArray();
    plgbase::GetPlgChangedData(list, id_);
    return list;
  }

  std::string id_;
  std::mutex mu_;
  std::vector<Event> events_;
};

TEST_F(PlugRegistry, SameTypeKeepsTheObjectAndConfiguresItAgain) {
  auto stats = hosttest::RegisterFake(Type("T"));
  const auto first = Load(Type("T"));
  const auto second = Load(Type("T"), R"({"x":2})");
  ASSERT_TRUE(first.err.Ok());
  ASSERT_TRUE(second.err.Ok());
  EXPECT_EQ(first.obj, second.obj);
  EXPECT_EQ(plgbase::FindPluginByID(id_), first.obj);
  EXPECT_EQ(stats->created, 1);
  EXPECT_EQ(stats->set_id, 1);
  EXPECT_EQ(stats->on_create, 1);
  EXPECT_EQ(stats->reload, 2);
  EXPECT_EQ(std::dynamic_pointer_cast<plgbase::PlgBase>(first.obj)->GetPlugID(), id_);
  EXPECT_EQ(ChangeLog().Length(), 2);
  const auto events = Events();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e.topic, plgbase::kTopicPlugChanged);
    EXPECT_EQ(e.sender, first.obj);
  }
}

TEST_F(PlugRegistry, AnotherTypeReleasesTheOldObjectAndAnnouncesIt) {
  auto t = hosttest::RegisterFake(Type("T"));
  auto u = hosttest::RegisterFake(Type("U"));
  const auto old = Load(Type("T")).obj;
  const auto now = Load(Type("U"));
  ASSERT_TRUE(now.err.Ok());
  EXPECT_NE(now.obj, old);
  EXPECT_EQ(t->released, 1);
  EXPECT_EQ(t->closed, 0);  // notified, so not closed as well
  EXPECT_TRUE(std::dynamic_pointer_cast<plgbase::PlgBase>(old)->IsRelease());
  EXPECT_EQ(u->created, 1);
  EXPECT_EQ(u->reload, 1);
  const auto events = Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].topic, plgbase::kTopicPlugRelease);
  EXPECT_EQ(events[1].sender, old);
  EXPECT_EQ(events[2].topic, plgbase::kTopicPlugChanged);
  EXPECT_EQ(events[2].sender, now.obj);
}

TEST_F(PlugRegistry, NoneEmptiesTheHolderButKeepsIt) {
  auto t = hosttest::RegisterFake(Type("T"));
  Load(Type("T"));
  const auto r = Load("NONE");
  EXPECT_TRUE(r.err.Ok());
  EXPECT_EQ(r.obj, nullptr);
  EXPECT_EQ(t->released, 1);
  EXPECT_EQ(plgbase::FindPluginByID(id_), nullptr);
  EXPECT_TRUE(plgbase::Plugs().Contain(utils::Variant(id_)));
  const auto events = Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].topic, plgbase::kTopicPlugChanged);
  EXPECT_EQ(events[2].sender, nullptr);
  EXPECT_EQ(ChangeLog().ValueByIndex(1).AsString("type"), "NONE");
}

TEST_F(PlugRegistry, UnknownTypeLeavesAnEmptyHolderThatALaterLoadFills) {
  const auto r = Load(Type("unregistered"));
  EXPECT_EQ(r.obj, nullptr);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err.Text(), "[" + Type("unregistered") + "] is not registed!");
  EXPECT_TRUE(Events().empty());
  // The change log shows the failed creation as any failed load.
  EXPECT_EQ(ChangeLog().ValueByIndex(0).AsString("err"), "[" + Type("unregistered") + "] is not registed!");

  auto v = hosttest::RegisterFake(Type("V"));
  const auto later = Load(Type("V"));
  EXPECT_TRUE(later.err.Ok());
  EXPECT_NE(later.obj, nullptr);
  EXPECT_EQ(v->created, 1);
}

TEST_F(PlugRegistry, ConfigurationOutcomes) {
  struct Case {
    ConfOutcome outcome;
    int code;
    std::string err;  // "" for success
    bool changed;     // "plug/changed" dispatched
  };
  const Case cases[] = {
      {ConfOutcome::Ok, 0, "", true},
      {ConfOutcome::Unchanged, 0, "", true},
      {ConfOutcome::Fail, 503, "bad conf", false},
      {ConfOutcome::Throw, 503, "conf blew up", false},  // a throwing plug-in does not end the path
  };
  utils::SetPanicHook([](const utils::Variant&, const utils::VariantList&) { return true; });
  auto stats = hosttest::RegisterFake(Type("T"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    events_.clear();
    stats->conf_outcome = static_cast<int>(c.outcome);
    const auto r = Load(Type("T"));
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err ? r.err.Text() : "", c.err);
    EXPECT_EQ(r.obj != nullptr, c.err.empty());
    EXPECT_NE(plgbase::FindPluginByID(id_), nullptr);  // a failed configuration keeps the object
    EXPECT_EQ(Events().size(), c.changed ? 1u : 0u);
    const SuperValue log = ChangeLog();
    EXPECT_EQ(log.ValueByIndex(log.Length() - 1).AsString("err"), c.err);
  }
  utils::SetPanicHook(nullptr);
}

TEST_F(PlugRegistry, AThrowingCreatorFailsTheLoadOnly) {
  utils::SetPanicHook([](const utils::Variant&, const utils::VariantList&) { return true; });
  auto stats = hosttest::RegisterFake(Type("T"));
  stats->throw_on_create = true;
  const auto r = Load(Type("T"));
  EXPECT_EQ(r.err.Text(), "creator blew up");
  EXPECT_EQ(r.obj, nullptr);
  EXPECT_EQ(ChangeLog().Length(), 1);
  stats->throw_on_create = false;
  EXPECT_TRUE(Load(Type("T")).err.Ok());
  utils::SetPanicHook(nullptr);
}

TEST_F(PlugRegistry, ConcurrentFirstLoadsOfOneIdCreateOneObject) {
  auto stats = hosttest::RegisterFake(Type("T"));
  stats->create_delay_ms = 20;  // widens the window in which the loads overlap
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<utils::ObjectRef> objs(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      objs[i] = Load(Type("T")).obj;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(stats->created, 1);
  for (const auto& obj : objs) EXPECT_EQ(obj, objs[0]);
  EXPECT_EQ(stats->reload, kThreads);
}

// Configured by whichever capability it offers first: IReloadConf, IConfigSet, IObjectNotify.
class ConfigOrderPlug : public utils::Object, public utils::IConfigSet, public utils::IObjectNotify, public plgbase::IClose {
 public:
  utils::Error SetConfig(const utils::Variant& conf) override {
    calls.push_back("SetConfig:" + SuperValue::FromVariant(conf).AsJSONBytes(true));
    return {};
  }
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant&, int code, const utils::Variant&) override {
    calls.push_back("notify:" + std::to_string(code));
    return {};
  }
  utils::Error Close() override {
    calls.push_back("close");
    return {};
  }
  std::vector<std::string> calls;
};

class CloseOnlyPlug : public utils::Object, public plgbase::IClose {
 public:
  utils::Error Close() override {
    ++closed;
    return {};
  }
  int closed = 0;
};

TEST_F(PlugRegistry, ConfigurationAndReleaseAskForTheCapabilitiesInOrder) {
  auto order = std::make_shared<ConfigOrderPlug>();
  auto closer = std::make_shared<CloseOnlyPlug>();
  utils::RegisterCreate(Type("order"), [order](const utils::VariantList&) { return utils::Result<utils::ObjectRef>{order, {}}; });
  utils::RegisterCreate(Type("close"), [closer](const utils::VariantList&) { return utils::Result<utils::ObjectRef>{closer, {}}; });

  ASSERT_TRUE(Load(Type("order"), R"({"a":1})").err.Ok());
  ASSERT_TRUE(Load(Type("close")).err.Ok());  // releases order: notified, not closed
  EXPECT_EQ(order->calls, (std::vector<std::string>{R"(SetConfig:{"a":1})", "notify:1"}));
  ASSERT_TRUE(Load("").err.Ok());  // releases closer: no IObjectNotify, so Close
  EXPECT_EQ(closer->closed, 1);

  // Without IConfigSet the configuration goes by notification code 2; with nothing to ask, or
  // no object, it is success.
  struct NotifyOnly : utils::Object, utils::IObjectNotify {
    utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code, const utils::Variant& data) override {
      seen = std::to_string(code) + (sender.IsNone() ? ":" : ":sender:") + SuperValue::FromVariant(data).AsJSONBytes(true);
      return {{}, utils::UnChangedErr()};
    }
    std::string seen;
  };
  auto notify = std::make_shared<NotifyOnly>();
  EXPECT_TRUE(plgbase::innerReloadConf(notify, wrapper::NewSVObjectFromBufIfErrThenNew(R"({"b":2})")).Ok());
  EXPECT_EQ(notify->seen, R"(2:{"b":2})");
  EXPECT_TRUE(plgbase::innerReloadConf(nullptr, SuperValue::NewObject()).Ok());
  EXPECT_TRUE(plgbase::innerReloadConf(std::make_shared<CloseOnlyPlug>(), SuperValue::NewObject()).Ok());
}

TEST_F(PlugRegistry, PlugIsReleased) {
  struct Flagged : utils::Object, plgbase::IPlugUtils {
    std::string GetPluginID() const override { return "f"; }
    int GetReleaseFlag() const override { return 7; }
  };
  EXPECT_EQ(plgbase::PlugIsReleased({}), 1);
  EXPECT_EQ(plgbase::PlugIsReleased(utils::Variant(std::make_shared<CloseOnlyPlug>())), -1);
  EXPECT_EQ(plgbase::PlugIsReleased(utils::Variant(std::make_shared<Flagged>())), 7);
}

TEST_F(PlugRegistry, ChangeLogViewMasksSecretsInEveryMode) {
  auto stats = hosttest::RegisterFake(Type("T"));
  Load(Type("T"), R"({"addr":":80","password":"hunter2","dsn":"root:pw@tcp(db:3306)/x"})");
  stats->conf_outcome = static_cast<int>(ConfOutcome::Fail);
  Load(Type("T"));
  plgbase::innerPlgCheckReloadConf(id_, Type("T"), SuperValue());  // no configuration at all

  const int saved = utils::DebugMode.load();
  utils::DebugMode = 1;
  SuperValue debug = ChangeLog();
  utils::DebugMode = 0;
  SuperValue quiet = ChangeLog();
  utils::DebugMode = saved;

  ASSERT_EQ(debug.Length(), 3);
  const SuperValue first = debug.ValueByIndex(0);
  EXPECT_EQ(first.AsString("id"), id_);
  EXPECT_EQ(first.AsString("type"), Type("T"));
  EXPECT_EQ(first.AsString("t").size(), 19u);
  EXPECT_EQ(first.AsString("conf"), R"({"addr":":80","password":"****","dsn":"root:****@tcp(db:3306)/x"})");
  EXPECT_FALSE(first.Exists("err"));
  EXPECT_EQ(debug.ValueByIndex(1).AsString("err"), "bad conf");
  EXPECT_FALSE(debug.ValueByIndex(2).Exists("conf"));
  EXPECT_EQ(quiet.ValueByIndex(0).AsString("conf"), "****");
}

TEST_F(PlugRegistry, ChangeLogKeepsTheNewest1024Loads) {
  hosttest::RegisterFake(Type("T"));
  for (int i = 0; i < 1025; ++i) Load(Type("T"), R"({"n":)" + std::to_string(i) + "}");
  const int saved = utils::DebugMode.load();
  utils::DebugMode = 1;
  SuperValue log = ChangeLog();
  utils::DebugMode = saved;
  ASSERT_EQ(log.Length(), 1024);
  EXPECT_EQ(log.ValueByIndex(0).AsString("conf"), R"({"n":1})");
  EXPECT_EQ(log.ValueByIndex(1023).AsString("conf"), R"({"n":1024})");
  SuperValue all = SuperValue::NewArray();
  EXPECT_EQ(plgbase::GetPlgChangedData(all, ""), 1024);
}

TEST_F(PlugRegistry, ChangeLogKeepsAnExcerptOfLargeItems) {
  hosttest::RegisterFake(Type("T"));
  // 300 KiB of three-byte characters: the excerpt is cut at a character, whatever escaping.
  std::string big;
  for (int i = 0; i < 100 * 1024; ++i) big += "中";
  Load(Type("T"), R"({"text":")" + big + R"("})");
  Load(Type("T"), R"({"n":1})");
  const int saved = utils::DebugMode.load();
  utils::DebugMode = 1;
  SuperValue log = ChangeLog();
  utils::DebugMode = saved;
  ASSERT_EQ(log.Length(), 2);
  const std::string conf = log.ValueByIndex(0).AsString("conf");
  EXPECT_LE(conf.size(), static_cast<size_t>(plgbase::kChangeLogExcerpt));
  EXPECT_GT(conf.size(), static_cast<size_t>(plgbase::kChangeLogExcerpt) - 8);
  EXPECT_EQ(conf.substr(0, 9), R"({"text":")");
  EXPECT_EQ(conf.substr(conf.size() - 3), "...");
  EXPECT_TRUE(utils::ValidUTF8(conf));
  EXPECT_EQ(log.ValueByIndex(1).AsString("conf"), R"({"n":1})");  // small items stay whole
}

TEST_F(PlugRegistry, HoldersOfFailedCreationsAreKeptUpToABoundOldestDroppedFirst) {
  const size_t before = plgbase::Plugs().Count();
  auto failed_id = [&](size_t i) { return id_ + "-f" + std::to_string(i); };
  // The holder of an id that made nothing keeps its type for the status page.
  ASSERT_FALSE(plgbase::innerPlgCheckReloadConf(failed_id(0), Type("nosuch"), SuperValue::NewObject()).err.Ok());
  auto first = utils::FindObjPojoByGroup(plgbase::Plugs(), failed_id(0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ObjType(), Type("nosuch"));
  EXPECT_EQ(first->GetObject(), nullptr);
  // A holder with an object stays whatever fails after it; so does one that failed once and
  // was made later.
  hosttest::RegisterFake(Type("T"));
  ASSERT_TRUE(Load(Type("T")).err.Ok());
  ASSERT_FALSE(plgbase::innerPlgCheckReloadConf(failed_id(1), Type("nosuch"), SuperValue::NewObject()).err.Ok());
  ASSERT_TRUE(plgbase::innerPlgCheckReloadConf(failed_id(1), Type("T"), SuperValue::NewObject()).err.Ok());
  // Failures of many more ids than the bound: only the newest are held.
  const size_t total = plgbase::kMaxFailedHolders + 50;
  for (size_t i = 2; i < total; ++i) {
    ASSERT_FALSE(plgbase::innerPlgCheckReloadConf(failed_id(i), Type("nosuch"), SuperValue::NewObject()).err.Ok());
  }
  EXPECT_LE(plgbase::Plugs().Count(), before + 2 + plgbase::kMaxFailedHolders);
  EXPECT_EQ(utils::FindObjPojoByGroup(plgbase::Plugs(), failed_id(0)), nullptr);
  EXPECT_EQ(utils::FindObjPojoByGroup(plgbase::Plugs(), failed_id(40)), nullptr);
  EXPECT_NE(utils::FindObjPojoByGroup(plgbase::Plugs(), failed_id(total - 1)), nullptr);
  EXPECT_NE(plgbase::FindPluginByID(id_), nullptr);
  EXPECT_NE(plgbase::FindPluginByID(failed_id(1)), nullptr);
  for (size_t i = 0; i < total; ++i) plgbase::innerPlgCheckReloadConf(failed_id(i), "NONE", SuperValue::NewObject());
}

TEST_F(PlugRegistry, DeferPlugsReleasesEveryObjectAndEmptiesTheRegistry) {
  auto stats = hosttest::RegisterFake(Type("T"));
  Load(Type("T"));
  events_.clear();
  plgbase::DeferPlugs();
  EXPECT_EQ(stats->released, 1);
  EXPECT_EQ(plgbase::Plugs().Count(), 0u);
  EXPECT_TRUE(Events().empty());
}

}  // namespace
