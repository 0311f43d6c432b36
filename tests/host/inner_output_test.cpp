#include "host/channels/inner_output.h"

#include <gtest/gtest.h>

#include "channel_fixture.h"
#include "host/bases/proj_base_plugin.h"
#include "host/channels/inner_ex.h"
#include "wrapper/super_value.h"

namespace channeltest {
namespace {

using wrapper::SuperValue;

class InnerOutputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitModules(); }
  void SetUp() override {
    id_ = std::string("out-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ch_->ConfigTaskScheduler(wheel_.Scheduler());
  }
  void Configure(const std::string& json) { ch_->ReloadConf(Conf(json), counts_.Funcs()); }

  std::string id_;
  ManualWheel wheel_;
  StatusCounts counts_;
  std::shared_ptr<plgbase::InnerOutput> ch_ = plgbase::NewInnerOutput();
};

TEST_F(InnerOutputTest, KeysAreReadInOrderAndEmptyTextsKeepTheOldValue) {
  Configure(R"({"id":"a","topic":"st","tag":"gga","templ":"{\"k\":1}"})");
  Configure(R"({"id":"","topic":"","tag":""})");
  EXPECT_EQ(ch_->PlugID(), "a");
  EXPECT_EQ(ch_->OutputTopic(), "st");
  EXPECT_EQ(ch_->OutTag(), "gga");
  EXPECT_EQ(ch_->Templ(), R"({"k":1})");
  Configure(R"({"templ":""})");
  EXPECT_EQ(ch_->Templ(), "");
  EXPECT_TRUE(wheel_.TaskIds().empty());
}

TEST_F(InnerOutputTest, OutputDataFallsBackToTheChannelsTopicAndTag) {
  auto target = std::make_shared<DispatchOnly>();
  Load(id_, target);
  Configure(R"({"id":")" + id_ + R"(","topic":"st"})");
  ch_->OutputData("", Variant("d1"), Variant("s"), {});
  Configure(R"({"tag":"gga"})");
  ch_->OutputData("", Variant("d2"), {}, {});
  ch_->OutputData("other", Variant("d3"), {}, Variant(7));
  const auto got = target->Got();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].topic, "st");
  EXPECT_EQ(got[0].sender, Variant("s"));
  EXPECT_EQ(got[0].tag, Variant(""));
  EXPECT_EQ(got[1].tag, Variant("gga"));
  EXPECT_EQ(got[2].topic, "other");
  EXPECT_EQ(got[2].tag, Variant(7));
}

TEST_F(InnerOutputTest, RecordsComeFromTheTemplateAndAFillThatAnswersFalseSendsNothing) {
  auto target = std::make_shared<DispatchOnly>();
  Load(id_, target);
  Configure(R"({"id":")" + id_ + R"(","topic":"st","templ":"{\"kind\":\"gnss\"}"})");
  ch_->SendStatusFunc([](SuperValue& r) { r.SetKeyValue("online", Variant(true)); });
  ch_->SendStatusFuncEx([](SuperValue& r) {
    r.SetKeyValue("n", Variant(1));
    return false;
  });
  Configure(R"({"templ":"no json"})");
  ch_->SendJsonFunc("other", [](SuperValue& r) {
    r.SetKeyValue("n", Variant(2));
    return true;
  });
  const auto got = target->Got();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].topic, "st");
  EXPECT_EQ(got[0].sender, Variant(std::static_pointer_cast<utils::Object>(ch_)));
  EXPECT_EQ(SuperValue::FromVariant(got[0].data).AsJSONBytes(true), R"({"kind":"gnss","online":true})");
  EXPECT_EQ(got[1].topic, "other");
  EXPECT_EQ(SuperValue::FromVariant(got[1].data).AsJSONBytes(true), R"({"n":2})");
}

// The status task's life on a hand-driven wheel whose clock starts on a multiple of 10 s.
TEST_F(InnerOutputTest, TheSameIntervalAgainChangesNothing) {
  Configure(R"({"interval":5})");
  Configure(R"({"interval":5})");
  wheel_.Seconds(20);
  EXPECT_EQ(counts_.status.load(), 4);
  EXPECT_EQ(counts_.start.load(), 1);
  EXPECT_EQ(counts_.stop.load(), 0);
  EXPECT_EQ(wheel_.TaskIds(), std::vector<std::string>{"obj_" + std::to_string(ch_->CheckDNA())});
  EXPECT_EQ(ch_->TaskIntervalDNA(), 1);
}

TEST_F(InnerOutputTest, ANewIntervalEndsTheOldTaskWithOneStopAndGoesOnAtTheNewPeriod) {
  Configure(R"({"interval":5})");
  wheel_.Seconds(7);
  EXPECT_EQ(counts_.status.load(), 1);
  Configure(R"({"interval":10})");
  EXPECT_EQ(counts_.stop.load(), 0) << "the old task stops at its next run";
  wheel_.Seconds(23);
  EXPECT_EQ(counts_.stop.load(), 1);
  EXPECT_EQ(counts_.status.load(), 1 + 3) << "the new task ran at 10, 20 and 30 s";
  EXPECT_EQ(counts_.start.load(), 1) << "start only when the task begins from no interval";
  EXPECT_EQ(wheel_.TaskIds().size(), 2u);
}

TEST_F(InnerOutputTest, IntervalZeroStopsAtOnceAndOnlyOnce) {
  Configure(R"({"interval":0})");
  EXPECT_EQ(counts_.stop.load() + counts_.start.load(), 0) << "0 is the interval a channel starts with";
  Configure(R"({"interval":5})");
  wheel_.Seconds(7);
  Configure(R"({"interval":0})");
  EXPECT_EQ(counts_.stop.load(), 1);
  wheel_.Seconds(20);
  EXPECT_EQ(counts_.stop.load(), 1) << "the ended task does not stop a second time";
  EXPECT_EQ(counts_.status.load(), 1);
  Configure(R"({"interval":5})");
  EXPECT_EQ(counts_.start.load(), 2);
}

TEST_F(InnerOutputTest, ReleaseEndsTheTaskAtItsNextRunWithOneStop) {
  Configure(R"({"interval":5})");
  wheel_.Seconds(7);
  ch_->Release();
  EXPECT_EQ(counts_.stop.load(), 0);
  wheel_.Seconds(20);
  EXPECT_EQ(counts_.stop.load(), 1);
  EXPECT_EQ(counts_.status.load(), 1);
}

TEST_F(InnerOutputTest, ATaskWhoseChannelIsGoneEndsWithoutCallingAnything) {
  Configure(R"({"interval":5})");
  wheel_.Seconds(7);
  ch_.reset();
  wheel_.Seconds(20);
  EXPECT_EQ(counts_.status.load(), 1);
  EXPECT_EQ(counts_.stop.load(), 0);
}

TEST_F(InnerOutputTest, TheStatusTaskOfAnInputChannelAndOfTheOlderBaseAreNamedAfterTheirOwners) {
  auto ex = plgbase::NewInnerEx();
  ex->ConfigTaskScheduler(wheel_.Scheduler());
  ex->ReloadTaskConf(Conf(R"({"topic":"tt","interval":10})"), counts_.Funcs());
  EXPECT_EQ(ex->TaskTopic(), "tt");
  EXPECT_EQ(ex->TaskInterval(), 10);

  class OldPlug : public plgbasev0::ProjBasePlugin {};
  auto old = std::make_shared<OldPlug>();
  old->SetPlugID("p");
  old->ConfigStatusTaskScheduler(wheel_.Scheduler());
  old->ReloadStatusOConf(Conf(R"({"status_o":{"interval":10}})"), counts_.Funcs());
  EXPECT_EQ(old->StatusExInterval(), 10);
  EXPECT_EQ(wheel_.TaskIds(), (std::vector<std::string>{"obj_" + std::to_string(ex->CheckDNA()),
                                                         "plugin_" + std::to_string(old->CheckDNA())}));
  wheel_.Seconds(10);
  EXPECT_EQ(counts_.status.load(), 2);
  old->SetReleaseFlag(plgbasev0::ProjBasePlugin::kReleased);
  ex->Release();
  wheel_.Seconds(10);
  EXPECT_EQ(counts_.stop.load(), 2);
  EXPECT_EQ(counts_.status.load(), 2);
}

}  // namespace
}  // namespace channeltest
