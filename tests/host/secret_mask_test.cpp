#include "host/plugs/secret_mask.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/text/secret_names.h"
#include "foundation/text/secret_text.h"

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

// Every name of the registry that holds a secret in a member, in a header map of lists as well,
// whatever the case; texts under other names go through the text masking.
TEST(SecretMask, EveryRegisteredMemberNameIsMaskedInATree) {
  for (const utils::SecretName& entry : utils::SecretNames()) {
    std::string name(entry.word);
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    const std::string json = R"({"headers":{")" + name + R"(":["T1","T2"]},")" + name + R"(":"T3","n":{")" + name +
                             R"(":4},"url":"ws://h/?)" + name + R"(=T5"})";
    auto [tree, err] = wrapper::NewSVFromBuf(json);
    ASSERT_TRUE(err.Ok()) << json;
    const std::string masked = plgbase::MaskSecrets(tree).AsJSONBytes(true);
    for (const char* secret : {"T1", "T2", "T3", ":4", "T5"}) EXPECT_EQ(masked.find(secret), std::string::npos) << masked;
    EXPECT_NE(masked.find(utils::kSecretMask), std::string::npos) << masked;
  }
}

}  // namespace
