// The three channels a plug-in owns through PlgBase: made on first configuration, wired to the
// plug-in as owner, and released and dropped with the plug-in.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "channel_fixture.h"
#include "host/bases/plg_base.h"

namespace channeltest {
namespace {

TEST(PlgBaseChannels, MadeOnFirstConfigurationAndDroppedByRelease) {
  InitModules();
  auto source = std::make_shared<SubscriberOnly>();
  auto sink = std::make_shared<DispatchOnly>();
  Load("base-ch-source", source);
  Load("base-ch-sink", sink);

  auto plug = std::make_shared<plgbase::PlgBase>();
  plug->SetPlugID("base-ch-plug");
  std::atomic<int> heard{0};
  auto cb = [&heard](auto&&...) {
    ++heard;
    return true;
  };

  EXPECT_TRUE(plug->ReloadInputConf({}, cb).Ok());
  EXPECT_TRUE(plug->ReloadStatusOConf({}, {}).Ok());
  EXPECT_EQ(plug->InputEx(), nullptr) << "no section, no channel";
  EXPECT_EQ(plug->StatusOutputEx(), nullptr);

  EXPECT_TRUE(plug->ReloadInputConf(Conf(R"({"id":"base-ch-source","topic":"rtcm"})"), cb).Ok());
  EXPECT_TRUE(plug->ReloadOutputConf(Conf(R"("base-ch-sink")")).Ok());
  EXPECT_TRUE(plug->ReloadStatusOConf(Conf(R"({"id":"base-ch-sink"})"), {}).Ok());
  ASSERT_NE(plug->InputEx(), nullptr);
  ASSERT_NE(plug->OutputEx(), nullptr);
  ASSERT_NE(plug->StatusOutputEx(), nullptr);

  source->hub->DispatchSimple("rtcm", utils::Variant("frame"));
  EXPECT_EQ(heard.load(), 1) << "the input channel subscribed at the source's hub";
  plug->OutputEx()->OutputTaskBuffer(utils::Variant("out"));
  ASSERT_EQ(sink->Got().size(), 1u);
  EXPECT_EQ(sink->Got()[0].data, utils::Variant("out"));

  auto input = plug->InputEx();
  plug->Release();
  EXPECT_TRUE(plug->IsRelease());
  EXPECT_EQ(plug->InputEx(), nullptr);
  EXPECT_EQ(plug->OutputEx(), nullptr);
  EXPECT_EQ(plug->StatusOutputEx(), nullptr);
  EXPECT_TRUE(input->IsRelease());
  source->hub->DispatchSimple("rtcm", utils::Variant("late"));
  EXPECT_EQ(heard.load(), 1) << "a released plug-in hears nothing more";

  // A later configuration makes new channels; the plug-in stays released.
  EXPECT_TRUE(plug->ReloadOutputConf(Conf(R"("base-ch-sink")")).Ok());
  EXPECT_NE(plug->OutputEx(), nullptr);
  EXPECT_TRUE(plug->IsRelease());
  Unload("base-ch-source");
  Unload("base-ch-sink");
}

}  // namespace
}  // namespace channeltest
