#include "host/secret_mask.h"

#include <gtest/gtest.h>

namespace {

TEST(SecretMask, TreesAreCopiedAndMaskedAtEveryLevel) {
  auto [conf, err] = wrapper::NewSVFromBuf(
      R"({"user":"u","password":"p","port":3306,"nested":{"token":12,"list":[{"pwd":"x"},"http://a:b@c/"]},)"
      R"("secret":{"kept":"as object"},"ok":true})");
  ASSERT_TRUE(err.Ok());
  const wrapper::SuperValue masked = plgbase::MaskSecrets(conf);
  EXPECT_EQ(masked.AsJSONBytes(true),
            R"({"user":"u","password":"****","port":3306,"nested":{"token":"****","list":[{"pwd":"****"},"http://a:****@c/"]},)"
            R"("secret":{"kept":"as object"},"ok":true})");
  EXPECT_EQ(conf.AsString("password"), "p");  // the original is untouched
  EXPECT_FALSE(plgbase::MaskSecrets(wrapper::SuperValue()));
}

}  // namespace
