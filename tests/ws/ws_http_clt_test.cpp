#include "ws/ws_http_clt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/threads/panic.h"
#include "support/eventually.h"
#include "support/ws_peers.h"
#include "wrapper/super_value.h"

namespace zuknet {
namespace {

using testsupport::Eventually;
using testsupport::PyWsPeer;
using utils::Variant;
using wrapper::SuperValue;

// A topic client on a python server, its loop on a thread of the test.
class TopicClient : public ::testing::Test {
 protected:
  void SetUp() override {
    url_ = "ws://127.0.0.1:" + std::to_string(peer_.Port()) + "/t";
    clt_ = NewWsHttpClt(url_, "", platform::net::PeerScope::kAny);
    clt_->Client().Redial.failedDial = std::chrono::hours(1);
    clt_->Client().Redial.lived = utils::Duration(0);
  }
  void TearDown() override {
    clt_->Stop();
    if (loop_.joinable()) loop_.join();
  }
  void Start() {
    loop_ = std::thread([c = clt_] { c->Start(); });
    ASSERT_TRUE(peer_.Expect("open"));
  }
  void WaitConnected(int n = 1) {
    ASSERT_TRUE(Eventually([&] { return clt_->IsConnected() && clt_->GetConnNum() == n; }));
  }
  std::string NextFrame() {
    auto e = peer_.Expect("recv");
    return e ? e->AsString("text") : "<none>";
  }
  void Collect() {
    clt_->ConfigOnRecvTopic([this](WsHttpClt&, const std::string& topic, const Variant& payload) {
      std::lock_guard lock(mu_);
      got_.emplace_back(topic, payload);
    });
  }
  size_t Got() {
    std::lock_guard lock(mu_);
    return got_.size();
  }

  PyWsPeer peer_{testsupport::kWsServerScript};
  std::string url_;
  std::shared_ptr<WsHttpClt> clt_;
  std::thread loop_;
  std::mutex mu_;
  std::vector<std::pair<std::string, Variant>> got_;
};

TEST_F(TopicClient, RemembersTopicsAndSubscribesThemSortedOnConnect) {
  EXPECT_EQ(clt_->GetSubscribleTopics(), "");
  clt_->SubScribleTopic("b, a,");
  clt_->SubScribleTopic("gone");
  clt_->UnsubScribleTopic("gone");  // while disconnected: only forgotten
  const std::string shown = clt_->GetSubscribleTopics();
  EXPECT_TRUE(shown == "a,b," || shown == "b,a,") << shown;
  Start();
  EXPECT_EQ(NextFrame(), R"({"__topic":"/cmd","cmd":"subscribe","channels":"a,b","request-attach":0})");

  WaitConnected();
  clt_->SubScribleTopic("a");  // remembered already: nothing goes out
  clt_->SubScribleTopic("c");
  EXPECT_EQ(NextFrame(), R"({"__topic":"/cmd","cmd":"subscribe","channels":"c","request-attach":0})");
  EXPECT_FALSE(clt_->UnsubScribleTopic("a, c"));
  EXPECT_EQ(NextFrame(), R"({"__topic":"/cmd","cmd":"unsubscribe","channels":"a, c"})");
  EXPECT_EQ(clt_->GetSubscribleTopics(), "b,");

  clt_->RequestAttachInfoFlag = -1;
  peer_.Command("close");
  ASSERT_TRUE(peer_.Expect("open"));
  EXPECT_EQ(NextFrame(), R"({"__topic":"/cmd","cmd":"subscribe","channels":"b"})");
}

TEST_F(TopicClient, NoTopicsNoSubscribe) {
  Start();
  WaitConnected();
  EXPECT_FALSE(clt_->PublishMessage("t", Variant("first")));
  EXPECT_EQ(NextFrame(), R"({"__topic":"t","__msg":"first"})");
}

TEST_F(TopicClient, PublishesAndFailsWhileDisconnected) {
  EXPECT_EQ(clt_->PublishMessage("t", Variant("lost")).Text(), "尚未建立连接...");
  EXPECT_FALSE(clt_->PublishMessage("t", Variant(std::string())));  // nothing to send
  Start();
  WaitConnected();
  EXPECT_FALSE(clt_->PublishMessage("t", Variant(R"({"x":1})")));
  EXPECT_EQ(NextFrame(), R"({"__topic":"t", "x":1})");
  SuperValue tree = SuperValue::NewObject();
  tree.SetKeyInt("n", 5);
  EXPECT_FALSE(clt_->PublishMessage("tree", Variant(tree)));
  auto [back, err] = wrapper::NewSVFromBuf(NextFrame());
  ASSERT_FALSE(err);
  EXPECT_EQ(back.AsJSONBytes(true), R"({"n":5,"__topic":"tree"})");
}

TEST_F(TopicClient, DeliversMessagesInOrderAndSurvivesAFailingCallback) {
  std::atomic<int> dumps{0};
  utils::SetPanicHook([&](const Variant&, const utils::VariantList&) {
    ++dumps;
    return true;
  });
  std::atomic<int> calls{0};
  clt_->ConfigOnRecvTopic([&](WsHttpClt&, const std::string& topic, const Variant& payload) {
    if (++calls == 1) throw std::runtime_error("callback fails");
    std::lock_guard lock(mu_);
    got_.emplace_back(topic, payload);
  });
  Start();
  WaitConnected();
  peer_.Command("send", R"({"__topic":"t","__msg":"boom"})");
  peer_.Command("send", "not json");
  peer_.Command("send", R"({"code":0,"channels":"a"})");
  peer_.Command("send", R"({"__topic":"t","__msg":{"a":1}})");
  peer_.Command("send", R"({"__topic":"u","a":1})");
  ASSERT_TRUE(Eventually([&] { return Got() == 2; }));
  std::lock_guard lock(mu_);
  EXPECT_EQ(got_[0].first, "t");
  EXPECT_EQ(got_[0].second, Variant(R"({"a":1})"));
  EXPECT_EQ(got_[1].first, "u");
  EXPECT_EQ(SuperValue::FromVariant(got_[1].second).AsJSONBytes(true), R"({"a":1})");
  EXPECT_EQ(calls.load(), 3);
  EXPECT_EQ(dumps.load(), 1);
  utils::SetPanicHook(nullptr);
  EXPECT_EQ(clt_->GetConnNum(), 1);  // bad frames never cost the connection
}

TEST_F(TopicClient, WithoutCallbackEveryFrameIsIgnored) {
  auto recv = std::make_shared<utils::MonitorSpeedSizeRec>();
  clt_->ConfigMonitor(nullptr, recv);
  Start();
  WaitConnected();
  peer_.Command("send", "not json");
  peer_.Command("send", R"({"__topic":"t","__msg":1})");
  ASSERT_TRUE(Eventually([&] { return recv->CurrN.load() == 2; }));  // read, and ignored
  Collect();
  peer_.Command("send", R"({"__topic":"t","__msg":2})");
  ASSERT_TRUE(Eventually([&] { return Got() == 1; }));
  std::lock_guard lock(mu_);
  EXPECT_EQ(got_[0].second, Variant(int64_t{2}));
}

TEST_F(TopicClient, ConnectedCallbackRunsAfterEachConnect) {
  std::atomic<int> connects{0};
  clt_->OnConnectedFunc.Set([&](WsHttpClt& c) {
    EXPECT_EQ(&c, clt_.get());
    ++connects;
  });
  Start();
  WaitConnected();
  clt_->BreakConnect("again");
  WaitConnected(2);
  EXPECT_EQ(connects.load(), 2);
  EXPECT_NE(clt_->LastDisreason().find("again"), std::string::npos);
  clt_->Stop();
  EXPECT_TRUE(clt_->WaitFor());
  EXPECT_TRUE(clt_->GetTerminated());
}

}  // namespace
}  // namespace zuknet
