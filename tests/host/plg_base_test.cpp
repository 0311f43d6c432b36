#include "host/bases/plg_base.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(PlgBase, IdAndObjectNumber) {
  auto base = std::make_shared<plgbase::PlgBase>();
  EXPECT_EQ(base->GetPlugID(), "");
  base->SetPlugID("a");
  const uint32_t dna = base->CheckDNA();
  EXPECT_NE(dna, 0u);
  base->SetPlugID("b");  // the number is drawn once
  EXPECT_EQ(base->CheckDNA(), dna);
  EXPECT_EQ(base->GetPlugID(), "b");
  EXPECT_EQ(base->String(), "b");
  EXPECT_NE(std::make_shared<plgbase::PlgBase>()->CheckDNA(), dna);
}

TEST(PlgBase, ConcurrentFirstDrawsAgreeOnOneNumber) {
  auto base = std::make_shared<plgbase::PlgBase>();
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<uint32_t> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = base->CheckDNA();
    });
  }
  for (auto& t : threads) t.join();
  for (const uint32_t n : seen) EXPECT_EQ(n, base->CheckDNA());
}

TEST(PlgBase, CloseReleasesForGood) {
  auto base = std::make_shared<plgbase::PlgBase>();
  EXPECT_FALSE(base->IsRelease());
  EXPECT_TRUE(base->Close().Ok());
  EXPECT_TRUE(base->IsRelease());
  base->SetPlugID("again");
  EXPECT_TRUE(base->IsRelease());
}

TEST(PlugCaps, GetSubscribeFromVal) {
  struct Owner : utils::Object, plgbase::IGetSubscriber {
    utils::SubscribeCenterRef hub = utils::NewSubscribeCenter();
    utils::SubscribeCenterRef GetSubscriber() override { return hub; }
  };
  auto owner = std::make_shared<Owner>();
  EXPECT_EQ(plgbase::GetSubscribeFromVal(utils::Variant(owner)), owner->hub);
  EXPECT_EQ(plgbase::GetSubscribeFromVal(utils::Variant(owner->hub)), owner->hub);
  EXPECT_EQ(plgbase::GetSubscribeFromVal(utils::Variant(std::make_shared<plgbase::PlgBase>())), nullptr);
  EXPECT_EQ(plgbase::GetSubscribeFromVal(utils::Variant("a hub's name")), nullptr);
  EXPECT_EQ(plgbase::GetSubscribeFromVal({}), nullptr);
}

}  // namespace
