#include "foundation/secret_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(SecretText, Texts) {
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
  for (const auto& [in, out] : cases) EXPECT_EQ(utils::MaskSecretText(in), out) << in;
}

TEST(SecretText, Keys) {
  for (const char* key : {"password", "db-passwd", "PWD", "client_secret", "token", "api-key", "AccessKey", "pass", "credentials",
                          "snmp-community"}) {
    EXPECT_TRUE(utils::IsSecretKey(key)) << key;
  }
  for (const char* key : {"addr", "user", "passive", "topic", "keyword", ""}) EXPECT_FALSE(utils::IsSecretKey(key)) << key;
}

}  // namespace
