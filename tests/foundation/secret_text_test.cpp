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
      // Query parameters named like a secret, quoted values.
      {"wss://h/ws?key=K1&api_key=K2&sessionKey=K3&keyword=w", "wss://h/ws?key=****&api_key=****&sessionKey=****&keyword=w"},
      {"passwd='a b';pwd=\"c\" x", "passwd='****';pwd=\"****\" x"},
      {R"({"url":"http://h/?token=abc"})", R"({"url":"http://h/?token=****"})"},
      // JSON members, at the top level and inside a JSON string; numbers and booleans too.
      {R"({"user":"u","password":"p\"w","pwd": 12,"token":true,"secret":null,"community":"public"})",
       R"({"user":"u","password":"****","pwd": "****","token":"****","secret":null,"community":"****"})"},
      {R"({"cmd":"{\"password\":\"p\\\"w\",\"n\":1}"})", R"({"cmd":"{\"password\":\"****\",\"n\":1}"})"},
      {R"({"secret":{"kept":"as object"},"key":"not a known member name"})",
       R"({"secret":{"kept":"as object"},"key":"not a known member name"})"},
      {R"("password":"")", R"("password":"")"},
      {"time 12:30, \"a\": b", "time 12:30, \"a\": b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utils::MaskSecretText(in), out) << in;
}

TEST(SecretText, Keys) {
  for (const char* key : {"password", "db-passwd", "PWD", "client_secret", "token", "api-key", "AccessKey", "pass", "credentials",
                          "snmp-community"}) {
    EXPECT_TRUE(utils::IsSecretKey(key)) << key;
  }
  for (const char* key : {"addr", "user", "passive", "topic", "keyword", ""}) EXPECT_FALSE(utils::IsSecretKey(key)) << key;
  for (const char* name : {"key", "api_key", "SessionKey", "token"}) EXPECT_TRUE(utils::IsSecretParam(name)) << name;
  for (const char* name : {"keyword", "keys", "user"}) EXPECT_FALSE(utils::IsSecretParam(name)) << name;
}

}  // namespace
