#include "foundation/text/secret_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "foundation/text/secret_text.h"

namespace {

using utils::SecretName;

constexpr char kSecret[] = "S3cr3tV4lue";

// A name that the entry declares secret, as a peer would write it.
std::string NameOf(const SecretName& entry) {
  const std::string word(entry.word);
  switch (entry.match) {
    case SecretName::Match::kContains: return "db-" + word + "-x";
    case SecretName::Match::kExact: return word;
    case SecretName::Match::kSuffix: return "basic-" + word;
  }
  return word;
}

std::string Hex2(unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {kHex[c >> 4], kHex[c & 15]};
}

// The name in every encoding a reader of it decodes: its first letter of the word escaped.
std::vector<std::string> Encodings(const std::string& name, std::string_view word) {
  const size_t at = name.find(word);
  const auto with = [&](const std::string& letter) { return name.substr(0, at) + letter + name.substr(at + 1); };
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string mixed = name;
  for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[i])));
  const auto c = static_cast<unsigned char>(word[0]);
  return {name,
          upper,
          mixed,
          with("%" + Hex2(c)),
          with("%25" + Hex2(c)),
          with("\\u00" + Hex2(c)),
          with("\\\\u00" + Hex2(c)),
          with("%5Cu00" + Hex2(c))};
}

// The texts that carry a secret under that name.
std::vector<std::string> Carriers(const std::string& name) {
  std::vector<std::string> texts = {"ws://h/ws?n=1&" + name + "=" + kSecret + "&m=2",
                                    "server=db;" + name + "=" + kSecret + ";uid=sa",
                                    "[db]\n" + name + " = " + kSecret + "\n"};
  const std::vector<std::string> more = {
      "{\"" + name + "\":\"" + kSecret + "\",\"n\":1}",
      "{\"" + name + "\": 12" + kSecret + "}",
      "{\"cmd\":\"{\\\"" + name + "\\\":\\\"" + kSecret + "\\\"}\"}",
      "{\"headers\":{\"" + name + "\":[\"Basic " + kSecret + "\"]}}",
      "GET / HTTP/1.1\r\n" + name + ": Basic " + kSecret + "\r\nHost: h\r\n",
      "user: u\n" + name + ": " + kSecret + "\n",
      "{user: u, " + name + ": " + kSecret + "}",
  };
  texts.insert(texts.end(), more.begin(), more.end());
  return texts;
}

// Every registered name, in every encoding and case, in every text that can carry it, is
// masked; and the registry's words are canonical, so each can match at all.
TEST(SecretNames, EveryRegisteredNameIsMaskedInEveryEncoding) {
  ASSERT_FALSE(utils::SecretNames().empty());
  for (const SecretName& entry : utils::SecretNames()) {
    EXPECT_EQ(utils::CanonicalSecretName(entry.word), entry.word) << "a word of the registry is not canonical";
    for (const std::string& name : Encodings(NameOf(entry), entry.word)) {
      EXPECT_TRUE(utils::IsSecretKey(name)) << name;
      for (const std::string& text : Carriers(name)) {
        const std::string masked = utils::MaskSecretText(text);
        EXPECT_EQ(masked.find(kSecret), std::string::npos) << text << " -> " << masked;
        EXPECT_NE(masked.find(utils::kSecretMask), std::string::npos) << text;
      }
    }
  }
}

TEST(SecretNames, NamesThatAreNoSecretStayShown) {
  for (const char* name : {"addr", "user", "passive", "topic", "keyword", "keys", "monkeys", "author", "authority",
                           "pskinfo", "upskill", ""}) {
    EXPECT_FALSE(utils::IsSecretKey(name)) << name;
    for (const std::string& text : {std::string("{\"") + name + "\":\"shown\"}",
                                    std::string("ws://h/?") + name + "=shown"}) {
      EXPECT_EQ(utils::MaskSecretText(text), text);
    }
  }
}

// Members and parameters follow one rule: the spellings a configuration gives its keys, phrases
// and credentials are masked as a member and as a URL parameter alike.
TEST(SecretNames, MembersAndParametersShareOneRule) {
  for (const char* name : {"passphrase", "wifi_psk", "PSK", "wpa-psk", "client_key", "encryption_key", "privateKey",
                           "private_key", "private", "credentials", "key", "SessionKey", "x-api-key"}) {
    EXPECT_TRUE(utils::IsSecretKey(name)) << name;
    const std::string member = utils::MaskSecretText(std::string("{\"") + name + "\":\"" + kSecret + "\"}");
    const std::string param = utils::MaskSecretText(std::string("http://h/?a=1&") + name + "=" + kSecret);
    EXPECT_EQ(member.find(kSecret), std::string::npos) << member;
    EXPECT_EQ(param.find(kSecret), std::string::npos) << param;
  }
}

TEST(SecretNames, NamesAreDecodedAsTheirReaderDecodesThem) {
  EXPECT_EQ(utils::CanonicalSecretName("pass%2577ord"), "password");
  EXPECT_EQ(utils::CanonicalSecretName("pass\\u0077ord"), "password");
  EXPECT_EQ(utils::CanonicalSecretName("Set-Cookie"), "setcookie");
  EXPECT_EQ(utils::CanonicalSecretName("\\u0041uth"), "auth");
  EXPECT_EQ(utils::CanonicalSecretName("pass\\nword"), "password");
  EXPECT_EQ(utils::CanonicalSecretName(std::string(100000, '%')), "");
}

}  // namespace
