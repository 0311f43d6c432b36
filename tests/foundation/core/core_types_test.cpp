#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/core/utf8.h"
#include "foundation/threads/thread.h"
#include "foundation/variant/variant.h"

namespace {

using namespace utils;

TEST(Error, IdentityAndText) {
  const Error a = Error::New("x");
  const Error b = Error::New("x");
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a == a);
  EXPECT_TRUE(Error() == Error());
  EXPECT_TRUE(Error().Ok());
  EXPECT_TRUE(static_cast<bool>(a));
  EXPECT_EQ(a.Text(), "x");
  EXPECT_EQ(UnChangedErr().Text(), "UnChangedErr");
  EXPECT_TRUE(UnChangedErr() == UnChangedErr());
  EXPECT_FALSE(Error::New("UnChangedErr") == UnChangedErr());
  EXPECT_TRUE(IsOkOrUnchanged(UnChangedErr()));
  EXPECT_FALSE(IsOkOrUnchanged(a));
}

TEST(Error, KindGoesWithTheText) {
  EXPECT_EQ(Error().Kind(), ErrorKind::kNone);
  EXPECT_EQ(Error().Text(), "");
  EXPECT_EQ(Error::New("x").Kind(), ErrorKind::kOther);
  const Error eof = Error::New(ErrorKind::kEndOfStream, "EOF");
  EXPECT_TRUE(eof.Is(ErrorKind::kEndOfStream));
  EXPECT_FALSE(eof.Is(ErrorKind::kTimeout));
  EXPECT_EQ(eof.Text(), "EOF");
  const Error copy = eof;
  EXPECT_TRUE(copy == eof);
  EXPECT_TRUE(copy.Is(ErrorKind::kEndOfStream));
  // A failure made with the kind of success is still a failure.
  const Error none = Error::New(ErrorKind::kNone, "odd");
  EXPECT_FALSE(none.Ok());
  EXPECT_EQ(none.Kind(), ErrorKind::kOther);
  EXPECT_FALSE(Error().Is(ErrorKind::kOther));
  const Error told = eof.Prefixed("read a: ");
  EXPECT_EQ(told.Text(), "read a: EOF");
  EXPECT_TRUE(told.Is(ErrorKind::kEndOfStream));
  EXPECT_TRUE(Error().Prefixed("read a: ").Ok());
}

TEST(Variant, KindsEqualityAndTypeNames) {
  EXPECT_EQ(Variant(int16_t{3}).kind(), Variant::Kind::Int16);
  EXPECT_EQ(Variant(3L).kind(), sizeof(long) == 8 ? Variant::Kind::Int64 : Variant::Kind::Int32);
  EXPECT_EQ(Variant(3LL).kind(), Variant::Kind::Int64);
  EXPECT_EQ(Variant("x").kind(), Variant::Kind::String);
  EXPECT_EQ(Variant(uint8_t{1}).kind(), Variant::Kind::UInt8);
  EXPECT_NE(Variant(int32_t{1}), Variant(int64_t{1}));
  EXPECT_NE(Variant(1), Variant(true));
  EXPECT_EQ(Variant(VariantList{1, "a"}), Variant(VariantList{1, "a"}));
  EXPECT_NE(Variant(VariantList{1, "a"}), Variant(VariantList{1, "b"}));
  EXPECT_EQ(Variant(VariantMap{{"a", 1}}), Variant(VariantMap{{"a", 1}}));
  EXPECT_NE(Variant("1"), Variant(Bytes{'1'}));
  EXPECT_EQ(Variant().TypeName(), "<nil>");
  EXPECT_EQ(Variant(Bytes{}).TypeName(), "[]uint8");
  EXPECT_EQ(Variant(2.0).TypeName(), "float64");
  struct Plug : Object {};
  EXPECT_NE(Variant(std::make_shared<Plug>()).TypeName().find("Plug"), std::string::npos);
}

struct INotify {
  virtual ~INotify() = default;
};
struct IConfig {
  virtual ~IConfig() = default;
};
struct Both : Object, INotify, IConfig {};
struct OnlyConfig : Object, IConfig {};

TEST(Object, ProbeFirstFollowsTheGivenOrder) {
  Both both;
  OnlyConfig only;
  Object plain;
  std::string seen;
  auto record = [&](auto& cap) {
    seen = std::is_same_v<std::decay_t<decltype(cap)>, INotify> ? "notify" : "config";
  };
  auto mark = [&](auto&) { seen = "called"; };
  EXPECT_TRUE((ProbeFirst<INotify, IConfig>(&both, record)));
  EXPECT_EQ(seen, "notify");
  EXPECT_TRUE((ProbeFirst<INotify, IConfig>(&only, record)));
  EXPECT_EQ(seen, "config");
  EXPECT_FALSE((ProbeFirst<INotify, IConfig>(&plain, mark)));
  EXPECT_FALSE(ProbeFirst<INotify>(nullptr, mark));
  EXPECT_EQ(seen, "config");
  EXPECT_NE(As<IConfig>(&both), nullptr);
  EXPECT_EQ(As<INotify>(&only), nullptr);
}

TEST(Object, NumbersAreDistinctAcrossThreads) {
  std::vector<uint32_t> seen[4];
  std::vector<std::thread> threads;
  for (auto& s : seen) {
    threads.emplace_back([&s] {
      for (int i = 0; i < 1000; ++i) s.push_back(NextObjectDNA());
    });
  }
  for (auto& t : threads) t.join();
  std::set<uint32_t> all;
  for (auto& s : seen) all.insert(s.begin(), s.end());
  EXPECT_EQ(all.size(), 4000u);
  EXPECT_GE(*all.begin(), 1u);
}

TEST(Thread, StartsNamedJoinsAndNumbersTasks) {
  std::atomic<uint64_t> inner{0};
  char name[16] = {};
  {
    Thread t;
    ASSERT_TRUE(t.Start("plg-test-thread-long-name", [&] {
                   inner = GetCurrentTaskID();
                   pthread_getname_np(pthread_self(), name, sizeof name);
                 }).Ok());
    EXPECT_TRUE(t.Joinable());
  }  // the destructor joins
  EXPECT_NE(inner.load(), 0u);
  EXPECT_NE(inner.load(), GetCurrentTaskID());
  EXPECT_EQ(GetCurrentTaskID(), GetCurrentTaskID());
  EXPECT_STREQ(name, "plg-test-thread");

  std::atomic<bool> ran{false};
  ASSERT_TRUE(StartDetached("plg-detached", [&] { ran = true; }).Ok());
  for (int i = 0; i < 1000 && !ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(ran);
}

TEST(Utf8, DecodeEncodeAndLowerCase) {
  struct Case {
    std::string in;
    size_t runes;
    bool valid;
  } cases[] = {
      {"abc", 3, true},          {"是非", 2, true},          {"\xF0\x9F\x98\x80", 1, true},
      {"\xC0\x80", 2, false},    {"\xED\xA0\x80", 3, false}, {"\xF4\x90\x80\x80", 4, false},
      {"\xE6\x98", 2, false},    {"\xFF", 1, false},         {"", 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RuneCount(c.in), c.runes) << c.in;
    EXPECT_EQ(ValidUTF8(c.in), c.valid) << c.in;
  }
  EXPECT_EQ(DecodeRune("\xE6\x98", 0).rune, kRuneError);
  EXPECT_EQ(DecodeRune("x", 5).size, 0u);
  std::string out;
  AppendRune(out, 0x1F600);
  AppendRune(out, 0xD800);
  EXPECT_EQ(out, "\xF0\x9F\x98\x80\xEF\xBF\xBD");
  EXPECT_EQ(ToLower("ABC Ünï ΣΑΣ ДОМ ＡＢ Ĳ ǅ"), "abc ünï σασ дом ａｂ ĳ ǆ");
  EXPECT_EQ(ToLower("a\xFF"), "a\xEF\xBF\xBD");
}

}  // namespace
