// The shell runner of both generations: the commands an operator runs by name, the start-up
// command with its status records, and commands that go on after release.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/files/files.h"
#include "host/channel_fixture.h"
#include "host/facts/app_identity.h"
#include "host/host_fixture.h"
#include "plugin_fixture.h"
#include "plugins/core/core_shell_runner.h"
#include "support/temp_dir.h"

namespace plugtest {
namespace {

using testsupport::Eventually;

platform::http::ResponseRecorder Do(const utils::ObjectRef& plug, const std::string& query) {
  return CallFace([&](plgnet::PlgHttpRec& rec) { return utils::As<plgnet::IHttpDo>(plug)->OnHttpDo(rec); }, query);
}

plugins::ShellRunnerCore& CoreOf(const utils::ObjectRef& plug) {
  if (auto current = std::dynamic_pointer_cast<plgcore::ProjShellRunner>(plug)) return current->Core();
  return std::dynamic_pointer_cast<core::ProjShellRunner>(plug)->Core();
}

class ShellRunner : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { InitModules(); }
  void TearDown() override { Unload({id}); }
  const std::string id = Name("runner");
};

TEST_P(ShellRunner, RunsTheCommandARequestNames) {
  const auto plug = Load(id, GetParam());
  const auto none = Json(Do(plug, "id=ok").body());
  EXPECT_EQ(none.AsInt("errcode"), 404);
  EXPECT_EQ(none.AsString("msg"), "没有指定命令集合！");

  Load(id, GetParam(), R"({"cache":[{"id":"ok","cmd-line":"true"},{"id":"bad","cmd-line":"exit 3"},{"id":"none"}]})");
  Load(id, GetParam(), R"({"cache":{"obj":{"cmd-line":"true"},"bad":{"cmd-line":"exit 4"}}})");
  struct Case {
    const char* query;
    int status;
    const char* body;
  };
  for (const Case& c : {Case{"id=ok", 200, R"({"code":0})"}, Case{"id=obj", 200, R"({"code":0})"},
                        Case{"id=bad", 200, R"({"code":-1,"errcode":503,"msg":"exit status 4"})"},
                        Case{"id=none", 200, R"({"code":-1,"errcode":404,"msg":"[none] cmd-line is empty"})"},
                        Case{"id=zz", 503, "cmd is not found!\n"}, Case{"id=", 503, "cmd is not found!\n"}}) {
    const auto reply = Do(plug, c.query);
    EXPECT_EQ(reply.status(), c.status) << c.query;
    EXPECT_EQ(reply.body(), c.body) << c.query;
  }
}

TEST_P(ShellRunner, FillsPlaceholdersAtEachRun) {
  testsupport::TempDir dir;
  const auto plug =
      Load(id, GetParam(), R"({"cache":{"id":{"cmd-line":"printf %s $appuuid$ > )" + dir.File("out") + R"("}}})");
  EXPECT_EQ(Do(plug, "id=id").body(), R"({"code":0})");
  EXPECT_EQ(testsupport::ReadText(dir.File("out")), PrjConf::AppUUID());
}

TEST_P(ShellRunner, ARequestWaitsAtMostItsWaitAndReleaseLeavesTheCommandRunning) {
  testsupport::TempDir dir;
  const std::string go = dir.File("go"), done = dir.File("done");
  auto plug = Load(id, GetParam(),
                   R"({"cache":{"long":{"cmd-line":"while [ ! -e )" + go + R"( ]; do sleep 0.05; done; touch )" + done +
                       R"("}}})");
  EXPECT_EQ(Do(plug, "id=long&wait-secs=1").body(), R"({"code":-1,"errcode":202,"id":"long","msg":"[long] still running after 1 s; its end is logged"})");
  EXPECT_EQ(CoreOf(plug).Running(), 1u);
  Unload({id});
  EXPECT_EQ(CoreOf(plug).Running(), 1u);  // release leaves the command alone
  plug.reset();                          // and so does the plug-in's end
  testsupport::WriteText(go, "");
  EXPECT_TRUE(Eventually([&] { return utils::FileIsExists(done); }));
}

TEST_P(ShellRunner, RunsAtMostMaxRunsAtOnceAndRefusesTheRestClearly) {
  testsupport::TempDir dir;
  const std::string go = dir.File("go");
  const std::string wait = R"({"cmd-line":"while [ ! -e )" + go + R"( ]; do sleep 0.05; done"})";
  auto plug = Load(id, GetParam(), R"({"max-runs":2,"cache":{"long":)" + wait + R"(,"quick":{"cmd-line":"true"}}})");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Do(plug, "id=long&wait-secs=1").body(), R"({"code":-1,"errcode":202,"id":"long","msg":"[long] still running after 1 s; its end is logged"})");
  EXPECT_EQ(CoreOf(plug).Running(), 2u);
  for (const char* q : {"id=long&wait-secs=1", "id=quick"}) {
    const auto refused = Json(Do(plug, q).body());
    EXPECT_EQ(refused.AsInt("code"), -1) << q;
    EXPECT_EQ(refused.AsInt("errcode"), 503) << q;
    EXPECT_EQ(refused.AsString("msg"), "正在执行的命令数已达上限[2], 请稍后再试") << q;
  }
  EXPECT_EQ(CoreOf(plug).Running(), 2u);  // the runs under way go on
  testsupport::WriteText(go, "");
  ASSERT_TRUE(Eventually([&] { return CoreOf(plug).Running() == 0u; }));
  EXPECT_EQ(Do(plug, "id=quick").body(), R"({"code":0})");
}

TEST_P(ShellRunner, ADelayedStartUpCommandWaitsForItsTimeAndStillRunsAfterRelease) {
  testsupport::TempDir dir;
  channeltest::ManualWheel wheel;
  const auto plug = Load(id, GetParam());
  CoreOf(plug).ConfigWheel(wheel.Wheel());
  Load(id, GetParam(), R"({"cmd-line":"touch )" + dir.File("a") + R"(","delay-secs":5})");
  wheel.Seconds(4);
  EXPECT_FALSE(utils::FileIsExists(dir.File("a")));
  wheel.Seconds(2);
  EXPECT_TRUE(Eventually([&] { return utils::FileIsExists(dir.File("a")); }));

  // The files asked for the command: it runs at its time also when the runner is gone by then.
  Load(id, GetParam(), R"({"cmd-line":"touch )" + dir.File("b") + R"(","delay-secs":5})");
  Unload({id});
  wheel.Seconds(4);
  EXPECT_FALSE(utils::FileIsExists(dir.File("b")));
  wheel.Seconds(2);
  EXPECT_TRUE(Eventually([&] { return utils::FileIsExists(dir.File("b")); }));
}

TEST_P(ShellRunner, LogsTheStartUpCommandWithItsSecretsMasked) {
  const auto log = hosttest::RecordingLogger::Install();
  Load(id, GetParam(), R"({"cmd-line":"exit 0 http://user:pw123@host/x"})");
  EXPECT_TRUE(Eventually([&] { return !log->Find("准备执行命令:").empty(); }));
  log->Uninstall();
  for (const auto& line : log->Lines()) EXPECT_EQ(line.text.find("pw123"), std::string::npos) << line.text;
  EXPECT_FALSE(log->Find("****").empty());
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, ShellRunner, ::testing::Values("core.shellrunner", "core.shellrunner.v0"),
                         [](const auto& info) { return std::string(info.param) == "core.shellrunner" ? "current" : "older"; });

// The status records of the current type's start-up runs, in the order of one run.
TEST(ShellRunnerStatus, ReportsEachStartUpRunStepByStep) {
  InitModules();
  const std::string id = Name("runner"), sinkId = Name("sink");
  Load(sinkId, "test.sink");
  const auto sink = Find<Sink>(sinkId);
  const std::string channel = R"("status-o":{"id":")" + sinkId + R"(","topic":"st"})";
  const auto steps = [&](size_t n) {
    std::vector<std::string> out;
    EXPECT_TRUE(Eventually([&] { return sink->Got().size() >= n; }));
    for (const Message& m : sink->Got()) {
      const SuperValue r = SuperValue::FromVariant(m.data);
      EXPECT_EQ(m.topic, "st");
      EXPECT_GT(r.AsInt64("t"), 1600000000);
      out.push_back(std::to_string(r.AsInt("step")) + " " + r.AsString("cmd-line") + " " + r.AsString("err"));
    }
    return out;
  };
  Load(id, "core.shellrunner", "{" + channel + R"(,"cmd-line":"true"})");
  EXPECT_EQ(steps(2), (std::vector<std::string>{"0 true ", "1 true "}));
  Load(id, "core.shellrunner", R"({"cmd-line":"exit 3"})");
  EXPECT_EQ(steps(4), (std::vector<std::string>{"0 true ", "1 true ", "0 exit 3 ", "-1 exit 3 exit status 3"}));
  Unload({id, sinkId});
}

}  // namespace
}  // namespace plugtest
