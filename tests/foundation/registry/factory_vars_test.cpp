#include "foundation/registry/factory_vars.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

using utils::FactoryVarMap;
using utils::InvokeFactoryVarFunc;
using utils::ReplacePlaceholder;
using utils::Variant;
using utils::VariantList;

class FactoryVarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FactoryVarMap().Store("w", 7);
    FactoryVarMap().Store("self", "<$$self$$>");
    FactoryVarMap().Store("outer", "[$$inner$$]");
    FactoryVarMap().Store("inner", "x");
    FactoryVarMap().Store("ping", "$$pong$$");
    FactoryVarMap().Store("pong", "$$ping$$");
    FactoryVarMap().Store("empty", Variant());
    FactoryVarMap().Store("calls",
                          utils::MakeFactoryVarFunc([this](const Variant& sender, const VariantList& args) {
                            ++calls_;
                            return Variant(sender.String() + "/" + std::to_string(args.size()));
                          }));
  }
  void TearDown() override {
    for (const char* k : {"w", "self", "outer", "inner", "ping", "pong", "empty", "calls"})
      FactoryVarMap().Delete(k);
  }
  std::atomic<int> calls_{0};
};

TEST_F(FactoryVarsTest, InvokeCallsProvidersOnEveryLookup) {
  EXPECT_EQ(InvokeFactoryVarFunc("absent", Variant(), {}), std::make_pair(false, Variant()));
  EXPECT_EQ(InvokeFactoryVarFunc("w", Variant(), {}), std::make_pair(true, Variant(7)));
  EXPECT_EQ(InvokeFactoryVarFunc("calls", "me", {1, 2}), std::make_pair(true, Variant("me/2")));
  InvokeFactoryVarFunc("calls", Variant(), {});
  EXPECT_EQ(calls_.load(), 2);
}

TEST_F(FactoryVarsTest, ReplacePlaceholder) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a$$v$$b$$w$$c", "a$$v$$b7c"},       // unknown names stay, the scan goes on
      {"$$w$$-$$w$$", "7-7"},               // every occurrence at once
      {"$$$$w$$", "$$$$w$$"},               // an empty name ends the scan
      {"$$empty$$|$$calls$$", "|<nil>/0"},  // none becomes "", providers are asked
      {"$$outer$$", "[x]"},                 // values may bring in further placeholders
      {"$$self$$", "<$$self$$>"},           // a value holding its own placeholder ends
      {"$$ping$$", "$$ping$$"},             // and so does a cycle of two
      {"no marks", "no marks"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplacePlaceholder(c.in, "$$", "$$"), c.out) << c.in;
  EXPECT_EQ(ReplacePlaceholder("{w} {v}", "{", "}"), "7 {v}");
}

}  // namespace
