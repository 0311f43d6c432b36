#include "host/secret_mask.h"

#include <gtest/gtest.h>

namespace {

TEST(SecretMask, Texts) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://user:pw@host:80/x", "http://user:****@host:80/x"},
      {"root:secret@tcp(127.0.0.1:3306)/db?charset=utf8", "root:****@tcp(127.0.0.1:3306)/db?charset=utf8"},
      {"server=db;uid=sa;password=p@ss;database=x", "server=db;uid=sa;password=****;database=x"},
      {"https://h/x?token=abc&n=1", "https://h/x?token=****&n=1"},
      {"Pwd=x y", "Pwd=**** y"},
      {"ops@example.com", "ops@example.com"},      // no user:secret part
      {"http://user@host/", "http://user@host/"},  // user only
      {"a=1;b=2", "a=1;b=2"},
      {"password=", "password="},
      {"plain text", "plain text"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(plgbase::MaskSecretText(in), out) << in;
}

TEST(SecretMask, Keys) {
  for (const char* key : {"password", "db-passwd", "PWD", "client_secret", "token", "api-key", "AccessKey", "pass", "credentials", "snmp-community"}) {
    EXPECT_TRUE(plgbase::IsSecretKey(key)) << key;
  }
  for (const char* key : {"addr", "user", "passive", "topic", "keyword", ""}) EXPECT_FALSE(plgbase::IsSecretKey(key)) << key;
}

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
