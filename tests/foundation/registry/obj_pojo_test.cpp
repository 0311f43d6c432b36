#include "foundation/registry/obj_pojo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/registry/create_factory.h"
#include "foundation/registry/object_caps.h"

namespace {

using utils::Error;
using utils::GSyncMapGroup;
using utils::ObjectRef;
using utils::ObjPojo;
using utils::Result;
using utils::Variant;
using utils::VariantList;

// What the plug-ins and callbacks of one test did, in order, as "event name[ detail]" texts.
class EventLog {
 public:
  void Add(std::string e) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
  }
  std::string Take() {
    std::lock_guard lock(mu_);
    std::string out;
    for (const auto& e : events_) out += (out.empty() ? "" : ",") + e;
    events_.clear();
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> events_;
};

EventLog g_log;
std::atomic<int> g_serial{0};
std::atomic<int> g_live{0};
std::atomic<int> g_slow_made{0};

// A plug-in that records its notifications; conf "bad" fails and "same" changes nothing.
class NotifyPlug : public utils::Object, public utils::IObjectNotify {
 public:
  explicit NotifyPlug(std::string prefix) : name_(prefix + std::to_string(++g_serial)) { ++g_live; }
  ~NotifyPlug() override { --g_live; }
  Result<Variant> OnObjectNotify(const Variant& sender, int code, const Variant& data) override {
    last_sender = sender;
    g_log.Add("notify" + std::to_string(code) + " " + name_ + (data.IsNone() ? "" : " " + data.String()));
    return {Variant(), ConfResult(data)};
  }
  static Error ConfResult(const Variant& conf) {
    if (conf == Variant("bad")) return Error::New("bad conf");
    return conf == Variant("same") ? utils::UnChangedErr() : Error();
  }
  const std::string& name() const { return name_; }
  Variant last_sender;

 private:
  std::string name_;
};

class ConfPlug : public NotifyPlug, public utils::IConfigSet {
 public:
  using NotifyPlug::NotifyPlug;
  Error SetConfig(const Variant& conf) override {
    g_log.Add("config " + name() + " " + conf.String());
    return ConfResult(conf);
  }
};

std::string NameOf(const ObjectRef& obj) { return obj ? dynamic_cast<NotifyPlug&>(*obj).name() : "-"; }

template <class P>
utils::CreateFun Maker(std::string prefix) {
  return [prefix](const VariantList& args) -> Result<ObjectRef> {
    EXPECT_EQ(args.size(), 1u);
    auto p = std::make_shared<P>(prefix);
    g_log.Add("new " + p->name());
    return {p, Error()};
  };
}

class HolderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    utils::RegisterCreate("pojo.T", Maker<ConfPlug>("T"));
    utils::RegisterCreate("pojo.U", Maker<ConfPlug>("U"));
    utils::RegisterCreate("pojo.N", Maker<NotifyPlug>("N"));
    utils::RegisterCreate("pojo.Fail", [](const VariantList&) -> Result<ObjectRef> {
      g_log.Add("try Fail");
      return {nullptr, Error::New("boom")};
    });
    utils::RegisterCreate("pojo.Slow", [](const VariantList& args) -> Result<ObjectRef> {
      ++g_slow_made;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // widen the window for a second creation
      return {std::make_shared<NotifyPlug>(args.at(0).String()), Error()};
    });
  }
  void SetUp() override {
    g_serial = 0;
    g_log.Take();
  }

  std::shared_ptr<ObjPojo> holder_ = std::make_shared<ObjPojo>("a");
  ObjPojo::ObjCallback release_ = [](const ObjectRef& o) { g_log.Add("release " + NameOf(o)); };
  ObjPojo::ObjCallback create_ = [](const ObjectRef& o) { g_log.Add("create " + NameOf(o)); };
};

struct LifeStep {
  std::string type;
  Variant conf;  // for ReloadConfEx
  std::string err;
  std::string log;
  std::string object;  // the holder's object afterwards, "-" for none
};

void ExpectStep(const LifeStep& s, const Error& err, const ObjPojo& h, const std::string& log) {
  SCOPED_TRACE("type " + s.type + " conf " + s.conf.String());
  EXPECT_EQ(err.Text(), s.err);
  EXPECT_EQ(s.err == "UnChangedErr", err == utils::UnChangedErr());
  EXPECT_EQ(log, s.log);
  EXPECT_EQ(NameOf(h.GetObject()), s.object);
  EXPECT_EQ(h.ObjType(), s.type);
}

TEST_F(HolderTest, CheckInnerObjectLifeCycle) {
  const LifeStep steps[] = {
      {"pojo.T", {}, "", "new T1,create T1", "T1"},
      {"pojo.T", {}, "", "", "T1"},                             // same type: nothing happens
      {"pojo.U", {}, "", "release T1,new U2,create U2", "U2"},  // no notification of its own
      {"NONE", {}, "", "release U2", "-"},
      {"NONE", {}, "", "", "-"},
      {"none", {}, "[none] is not registed!", "", "-"},
      {"pojo.Fail", {}, "boom", "try Fail", "-"},
      {"pojo.Fail", {}, "boom", "try Fail", "-"},  // tried again
      {"pojo.T", {}, "", "new T3,create T3", "T3"},
      {"", {}, "", "release T3", "-"},
  };
  for (const auto& s : steps) {
    Error err = holder_->CheckInnerObject(s.type, release_, create_);
    ExpectStep(s, err, *holder_, g_log.Take());
  }
  EXPECT_EQ(holder_->CheckInnerObject("pojo.T", nullptr, nullptr).Text(), "");  // callbacks may be absent
  EXPECT_EQ(g_log.Take(), "new T4");
}

TEST_F(HolderTest, ReloadConfExLifeCycle) {
  const LifeStep steps[] = {
      {"pojo.T", "a", "", "new T1,config T1 a,create T1", "T1"},
      {"pojo.T", "b", "", "config T1 b", "T1"},
      {"pojo.T", "same", "UnChangedErr", "config T1 same", "T1"},  // passed on for a kept object
      {"pojo.U", "bad", "bad conf", "notify1 T1,release T1,new U2,config U2 bad", "-"},  // U2 dropped unseen
      {"pojo.U", "same", "", "new U3,config U3 same,create U3", "U3"},  // no failure for a new object
      {"pojo.N", "c", "", "notify1 U3,release U3,new N4,notify2 N4 c,create N4", "N4"},
      {"pojo.N", "bad", "bad conf", "notify2 N4 bad", "N4"},
      {"NONE", "x", "", "notify1 N4,release N4", "-"},
      {"nope", "x", "[nope] is not registed!", "", "-"},
  };
  for (const auto& s : steps) {
    Error err = holder_->ReloadConfEx(s.type, s.conf, release_, create_);
    ExpectStep(s, err, *holder_, g_log.Take());
  }
  EXPECT_EQ(g_live.load(), 0);
}

TEST_F(HolderTest, ReleaseObjNotifiesWithTheHolderAsSenderAndKeepsTheType) {
  ASSERT_TRUE(holder_->CheckInnerObject("pojo.T", nullptr, nullptr).Ok());
  auto plug = std::dynamic_pointer_cast<NotifyPlug>(holder_->GetObject());
  g_log.Take();
  EXPECT_TRUE(holder_->ReleaseObj(release_).Ok());
  EXPECT_EQ(g_log.Take(), "notify1 T1,release T1");
  EXPECT_EQ(plug->last_sender, Variant(std::static_pointer_cast<utils::Object>(holder_)));
  EXPECT_EQ(holder_->GetObject(), nullptr);
  EXPECT_EQ(holder_->ObjType(), "pojo.T");
  EXPECT_TRUE(holder_->ReleaseObj(release_).Ok());  // nothing left: nothing happens
  EXPECT_EQ(g_log.Take(), "");
}

TEST_F(HolderTest, CallbacksMayLoadTheSameHolderAgain) {
  ASSERT_TRUE(holder_->CheckInnerObject("pojo.T", nullptr, nullptr).Ok());
  g_log.Take();
  // The release callback loads the new type itself; the outer load then keeps that object.
  auto reenter = [this](const ObjectRef&) {
    EXPECT_TRUE(holder_->CheckInnerObject("pojo.U", nullptr, nullptr).Ok());
    EXPECT_EQ(holder_->GetObject(), holder_->GetObject());
  };
  auto recheck = [this](const ObjectRef& o) { EXPECT_EQ(holder_->GetObject(), o); };
  EXPECT_TRUE(holder_->CheckInnerObject("pojo.U", reenter, recheck).Ok());
  EXPECT_EQ(g_log.Take(), "new U2");
  EXPECT_EQ(NameOf(holder_->GetObject()), "U2");
  // The create callback configures through the holder's own path.
  EXPECT_TRUE(holder_
                  ->ReloadConfEx(
                      "pojo.T", "z", nullptr,
                      [this](const ObjectRef&) { EXPECT_TRUE(holder_->ReloadConf("pojo.T", "again").Ok()); })
                  .Ok());
  EXPECT_EQ(g_log.Take(), "notify1 U2,new T3,config T3 z,config T3 again");
}

TEST_F(HolderTest, ConcurrentLoadsOfOneIdCreateOneObject) {
  std::atomic<int> created{0};
  const int made_before = g_slow_made;
  GSyncMapGroup plugs;
  constexpr int kThreads = 32;
  std::atomic<bool> go{false};
  std::vector<ObjectRef> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      auto h = utils::CheckGetObjPojoByGroup(plugs, "a");
      EXPECT_TRUE(h->CheckInnerObject("pojo.Slow", nullptr, [&](const ObjectRef&) { ++created; }).Ok());
      seen[t] = h->GetObject();
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(g_slow_made - made_before, 1);
  EXPECT_EQ(created.load(), 1);
  for (const auto& o : seen) EXPECT_EQ(o, seen[0]);
  EXPECT_EQ(plugs.Count(), 1u);
  EXPECT_EQ(utils::FindObjPojoByGroup(plugs, "a")->GetObject(), seen[0]);
  EXPECT_EQ(utils::FindObjPojoByGroup(plugs, "b"), nullptr);
}

TEST_F(HolderTest, ConcurrentTypeChangesReleaseEveryObjectOnce) {
  GSyncMapGroup plugs;
  std::atomic<int> created{0}, released{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      auto h = utils::CheckGetObjPojoByGroup(plugs, "a");
      for (int i = 0; i < 50; ++i) {
        const char* type = (i + t) % 3 == 0 ? "pojo.T" : ((i + t) % 3 == 1 ? "pojo.U" : "NONE");
        h->CheckInnerObject(
            type, [&](const ObjectRef&) { ++released; }, [&](const ObjectRef&) { ++created; });
      }
    });
  }
  for (auto& th : threads) th.join();
  auto h = utils::FindObjPojoByGroup(plugs, "a");
  EXPECT_EQ(released.load() + (h->GetObject() ? 1 : 0), created.load());
  h->ReleaseObj([&](const ObjectRef&) { ++released; });
  EXPECT_EQ(released.load(), created.load());
  EXPECT_EQ(g_live.load(), 0);
}

TEST(CreateFactory, FirstRegistrationWinsAndDuplicatesAreReported) {
  utils::CreateFactory f;
  auto make = [](std::string tag) {
    return [tag](const VariantList&) -> Result<ObjectRef> {
      return {std::make_shared<NotifyPlug>(tag), Error()};
    };
  };
  EXPECT_TRUE(f.RegisterCreate("a", make("first")).Ok());
  testing::internal::CaptureStderr();
  Error dup = f.RegisterCreate("a", make("second"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "a is registed\n");
  EXPECT_EQ(dup.Text(), "a is registed!");
  EXPECT_EQ(NameOf(f.CreateInstance("a", {}).value).substr(0, 5), "first");

  auto [obj, err] = f.CreateInstance("x", {});
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(err.Text(), "[x] is not registed!");
  EXPECT_EQ(f.RegisterCreate("empty", nullptr).Text(), "[empty] creator is empty!");
}

TEST(CreateFactory, CreatorMayRegisterAndCreate) {
  utils::CreateFactory f;
  f.RegisterCreate("inner", [](const VariantList&) -> Result<ObjectRef> {
    return {std::make_shared<NotifyPlug>("i"), {}};
  });
  f.RegisterCreate("outer", [&f](const VariantList& args) -> Result<ObjectRef> {
    EXPECT_TRUE(f.RegisterCreate("late", [](const VariantList&) -> Result<ObjectRef> { return {}; }).Ok());
    return f.CreateInstance("inner", args);
  });
  auto [obj, err] = f.CreateInstance("outer", {Variant("id")});
  EXPECT_TRUE(err.Ok());
  EXPECT_NE(obj, nullptr);
  EXPECT_EQ(f.RegisterCreate("late", [](const VariantList&) -> Result<ObjectRef> { return {}; }).Text(),
            "late is registed!");
}

}  // namespace
