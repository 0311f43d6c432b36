#include "foundation/text/secret_text.h"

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
      {"[db]\npassword = IniPw\nuser = u", "[db]\npassword = ****\nuser = u"},
      {"http://h/?user[password]=Br1&a[]=1", "http://h/?user[password]=****&a[]=1"},
      {"password= ", "password= "},
      {"ops@example.com", "ops@example.com"},      // no user:secret part
      {"http://user@host/", "http://user@host/"},  // user only
      {"a=1;b=2", "a=1;b=2"},
      {"password=", "password="},
      {"plain text", "plain text"},
      // A secret holding "@" runs to the authority's last one.
      {"ws://bob:p@ss@h/ws", "ws://bob:****@h/ws"},
      {"u:p@w@tcp(db:3306)/x", "u:****@tcp(db:3306)/x"},
      // Query parameters named like a secret, quoted values.
      {"wss://h/ws?key=K1&api_key=K2&sessionKey=K3&keyword=w", "wss://h/ws?key=****&api_key=****&sessionKey=****&keyword=w"},
      {"passwd='a b';pwd=\"c\" x", "passwd='****';pwd=\"****\" x"},
      {R"({"url":"http://h/?token=abc"})", R"({"url":"http://h/?token=****"})"},
      // Names in every encoding and case.
      {"ws://bob:pw@h/ws?pass%77ord=PwEnc1&n=1", "ws://bob:****@h/ws?pass%77ord=****&n=1"},
      {"http://h/p?pass%2577ord=Dbl&PASSWORD=Up&%41uth=A1&auth=Auth1", "http://h/p?pass%2577ord=****&PASSWORD=****&%41uth=****&auth=****"},
      {"http://h/p?author=bob&Passive=1", "http://h/p?author=bob&Passive=1"},
      {R"({"pass\u0077ord":"UniRawPw7","\u0041uth":"A2","PassWord":"Mixed"})", R"({"pass\u0077ord":"****","\u0041uth":"****","PassWord":"****"})"},
      {R"({"cmd":"{\"pass\\u0077ord\":\"EscUni\"}"})", R"({"cmd":"{\"pass\\u0077ord\":\"****\"}"})"},
      // JSON members, at the top level and inside a JSON string; numbers and booleans too.
      {R"({"user":"u","password":"p\"w","pwd": 12,"token":true,"secret":null,"community":"public"})",
       R"({"user":"u","password":"****","pwd": "****","token":"****","secret":null,"community":"****"})"},
      {R"({"cmd":"{\"password\":\"p\\\"w\",\"n\":1}"})", R"({"cmd":"{\"password\":\"****\",\"n\":1}"})"},
      {R"({"a":"{\"b\":\"{\\\"token\\\":\\\"Deep\\\",\\\"n\\\":1}\"}"})", R"({"a":"{\"b\":\"{\\\"token\\\":\\\"****\\\",\\\"n\\\":1}\"}"})"},
      // Every value in a secret's array, in the arrays and objects it holds (their names stay),
      // and what follows the array as it was.
      {R"({"password":[["Nest1",["Nest2"]], "Nest3"],"token":[{"n":1,"pwd":"Obj1"}],"n":[[1]]})",
       R"({"password":[["****",["****"]], "****"],"token":[{"n":"****","pwd":"****"}],"n":[[1]]})"},
      {R"({"auth":[{"n":1},"ObjArr1"],"next":"kept"})", R"({"auth":[{"n":"****"},"****"],"next":"kept"})"},
      {R"({"password":[{"a":{"b":["Deep1",{"c":"Deep2","d":null}]}},"Tail1"],"n":1,"m":[{"k":"v"}]})",
       R"({"password":[{"a":{"b":["****",{"c":"****","d":null}]}},"****"],"n":1,"m":[{"k":"v"}]})"},
      {R"({"auth":[{"u":"a:[b]{\"}","cmd":"{\"x\":[1]}"},"Brk2"],"m":2})",
       R"({"auth":[{"u":"****","cmd":"****"},"****"],"m":2})"},
      {R"({"cmd":"{\"auth\":[{\"n\":1},\"EscArr\"],\"k\":\"v\"}"})",
       R"({"cmd":"{\"auth\":[{\"n\":\"****\"},\"****\"],\"k\":\"v\"}"})"},
      {"{\"token\": [\n  {\"n\" : 1},\n  \"Pretty2\"\n]}", "{\"token\": [\n  {\"n\" : \"****\"},\n  \"****\"\n]}"},
      {R"({"secret":{"kept":"as object"},"key":"a key, masked as ?key= is"})",
       R"({"secret":{"kept":"as object"},"key":"****"})"},
      {R"("password":"")", R"("password":"")"},
      // A member whose colon is missing or written otherwise, in a text that does not read.
      {R"({"password" "Loose1"})", R"({"password" "****"})"},
      {R"({"password"  "Loose2")", R"({"password"  "****")"},
      {R"({"password"=>"Loose3"})", R"({"password"=>"****"})"},
      {R"({"n":1, "password";"Loose4"})", R"({"n":1, "password";"****"})"},
      {"{\"token\"\n  \"Loose5\", \"pwd\" -1234, \"auth\" [\"Loose6\"]}",
       "{\"token\"\n  \"****\", \"pwd\" \"****\", \"auth\" [\"****\"]}"},
      {R"({"cmd":"{\"password\" \"EscLoose\"}"})", R"({"cmd":"{\"password\" \"****\"}"})"},
      {R"({"password" "Unclo)", R"({"password" "****")"},
      // Names that stand where no member does, and strings after them, are left as they were.
      {R"({"fields":["user","password", "host"],"csv":"x"})", R"({"fields":["user","password", "host"],"csv":"x"})"},
      {R"("user";"password";"host")", R"("user";"password";"host")"},
      {R"(配置项 "password" "未设置", {"a":"token" "b"})", R"(配置项 "password" "未设置", {"a":"token" "b"})"},
      {R"({"password" is required, "n" "1"})", R"({"password" is required, "n" "1"})"},
      {"time 12:30, \"a\": b", "time 12:30, \"a\": b"},
      // Header maps and header lines.
      {R"({"Authorization":"Bearer BearTok1","x":1})", R"({"Authorization":"****","x":1})"},
      {R"({"headers":{"Authorization":"Basic dTpw","Cookie":"sid=C1","Set-Cookie":["sid=C2; Path=/","b=C3"],"Accept":"*/*"}})",
       R"({"headers":{"Authorization":"****","Cookie":"****","Set-Cookie":["****","****"],"Accept":"*/*"}})"},
      {R"({"Proxy-Authorization":["Basic eDp5"],"n":[1,2]})", R"({"Proxy-Authorization":["****"],"n":[1,2]})"},
      {"GET / HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer HdrTok\r\nCookie: a=1; b=2\r\n",
       "GET / HTTP/1.1\r\nHost: h\r\nAuthorization: ****\r\nCookie: ****\r\n"},
      {R"(curl -H "authorization: Bearer ShTok" -H 'X-Auth: Q' http://h/)", R"(curl -H "authorization: ****" -H 'X-Auth: ****' http://h/)"},
      {R"(headers: Authorization: Basic LogTok\nnext line)", R"(headers: Authorization: ****\nnext line)"},
      {R"(GET / HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer EscTok\r\n)", R"(GET / HTTP/1.1\r\nHost: h\r\nAuthorization: ****\r\n)"},
      // YAML, block and flow.
      {"user: bob\npassword: YamlPw\nport: 1", "user: bob\npassword: ****\nport: 1"},
      {"{user: bob, token: YamlTok, n: 1}", "{user: bob, token: ****, n: 1}"},
      {"pwd: \"q w\"\n", "pwd: \"****\"\n"},
      {"{\n  \"password\":\n    \"Pretty\"\n}", "{\n  \"password\":\n    \"****\"\n}"},
      {"{\"password\"\n:\"NlColon\", \"token\"\r\n :\r\n \"CrColon\"} x", "{\"password\"\n:\"****\", \"token\"\r\n :\r\n \"****\"} x"},
      {"http://h:80/x ws://h:1/", "http://h:80/x ws://h:1/"},
      // A quoted URL before a colon is no member name; user information in escaped JSON.
      {R"(GET "http://h/?password=P1": dial tcp h:80)", R"(GET "http://h/?password=****": dial tcp h:80)"},
      {R"("http://nu:NoteP@h/x)", R"("http://nu:****@h/x)"},
      {R"({"u":"ws://a:p\"w@h/"})", R"({"u":"ws://a:****@h/"})"},
      // A quoted value that never closes (a text cut short) is masked to the end, and closed.
      {R"({"n":1,"password":"Unclo)", R"({"n":1,"password":"****")"},
      {R"({"password":"Unclo)", R"({"password":"****")"},
      {R"(x?password="Unclo)", R"(x?password="****")"},
      // A value quoted inside a string that the string's end cuts (a window of a text quoted in
      // a reply) ends with that string: what follows it stays.
      {R"({"msg":"data x, \"password\":\"*****","code":400})", R"({"msg":"data x, \"password\":\"****\"","code":400})"},
      {R"({"msg":"{\"token\" \"Cut1"} tail)", R"({"msg":"{\"token\" \"****\""} tail)"},
      {R"({"m":"{\"a\":\"{\\\"pwd\\\":\\\"Cut2\"}"})", R"({"m":"{\"a\":\"{\\\"pwd\\\":\\\"****\\\"\"}"})"},
      // The structure of a URL, a query or a header line written as JSON escapes, as a raw
      // item's text keeps them: its reader and the client dialling the URL see "@", ":", "=".
      {R"({"url":"http://u:EscAt\u0040h/x"})", R"({"url":"http://u:****\u0040h/x"})"},
      {R"({"url":"http://u\u003AEscColon@h/x"})", R"({"url":"http://u\u003A****@h/x"})"},
      {R"({"url":"http://h/x?token\u003dEscEq&n=1"})", R"({"url":"http://h/x?token\u003d****&n=1"})"},
      {R"({"remoteaddr":"user:EscTcp\u0040h:2101"})", R"({"remoteaddr":"user:****\u0040h:2101"})"},
      {R"({"cmd":"{\"url\":\"ws://u:Deep\\u0040h/?a=1\\u0026key\\u003DK\"}"})",
       R"({"cmd":"{\"url\":\"ws://u:****\\u0040h/?a=1\\u0026key\\u003D****\"}"})"},
      {R"({"h":"Authorization\u003a Bearer EscHdr","pwd":12})", R"({"h":"Authorization\u003a ****","pwd":"****"})"},
      {R"({"mail":"ops\u0040example.com","t":"12\u003a30"})", R"({"mail":"ops\u0040example.com","t":"12\u003a30"})"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utils::MaskSecretText(in), out) << in;
}

TEST(SecretText, MaskingCanKeepEveryOffset) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"pwd":12,"a":"http://u:pw@h/?token=T1","auth":["A1","A22"]})", R"({"pwd":**,"a":"http://u:**@h/?token=**","auth":["**","***"]})"},
      {"Cookie: a=1\r\nx", "Cookie: ***\r\nx"},
      {R"({"auth":[{"n":12},"X"],"k":"v"})", R"({"auth":[{"n":**},"*"],"k":"v"})"},
      {R"({"password" "Ko1"})", R"({"password" "***"})"},
      {R"({"u":"http://a:b2\u0040c/?token\u003dT3"})", R"({"u":"http://a:**\u0040c/?token\u003d**"})"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utils::MaskSecretsKeepingOffsets(in), out) << in;
}

// Texts a peer can shape, a megabyte each: masked in a few passes (a pass per "@" or per name
// would take hours; the test's time-out is the guard).
TEST(SecretText, PathologicalTextsCostAFewPasses) {
  constexpr size_t kBytes = 1 << 20;
  const auto repeat = [](const std::string& unit) {
    std::string text;
    while (text.size() < kBytes) text += unit;
    return text;
  };
  const std::string texts[] = {repeat("@"), "a:" + repeat("@"), repeat("\"password\":\"x\","), repeat("\\"),
                               repeat("\\\"") + ":", repeat(std::string(200, '%') + "="), repeat("a:"),
                               "\"password\":\"" + repeat("a\""), "a:" + repeat("\\u0040"),
                               repeat("token\\u003d"), repeat("\"pwd\":[[1,"), "\"auth\":" + repeat("["),
                               "\"auth\":" + repeat("[{\"a\":"), "\"auth\":[" + repeat("{\"n\":1},"),
                               repeat("{\"auth\":[{\"n\""), repeat("{\"password\" "), repeat(",\"pwd\" => \""),
                               "{\"token\" \"" + repeat("\\\"")};
  for (const std::string& text : texts) {
    const std::string masked = utils::MaskSecretText(text);
    EXPECT_LE(masked.size(), 2 * text.size());  // a mask is longer than a short secret
    EXPECT_EQ(utils::MaskSecretsKeepingOffsets(text).size(), text.size());
  }
}

TEST(SecretText, MaskingFromAnOffsetLeavesTheTextBeforeIt) {
  std::string text = "password=Kept;password=Masked";
  utils::MaskSecretsInPlace(text, 14);
  EXPECT_EQ(text, "password=Kept;password=****");
}

// A value the cut ends inside, a cut between the name and the value, a cut inside the name:
// at every offset around the secret, the excerpt holds no byte of it.
TEST(SecretText, ExcerptsMaskBeforeTheyCut) {
  const std::string secrets[] = {"CutSecret9"};
  const std::string texts[] = {
      std::string(90, 'x') + R"({"pass\u0077ord":"CutSecret9","n":1})",
      std::string(90, 'x') + "ws://bob:CutSecret9@h/ws?n=1",
      std::string(90, 'x') + "ws://h/ws?pass%77ord=CutSecret9&n=1",
      std::string(90, 'x') + "{\"headers\":{\"Authorization\":\"Basic CutSecret9\"}}",
      std::string(90, 'x') + "\r\nCookie: CutSecret9\r\n",
  };
  for (const std::string& text : texts) {
    const size_t at = text.find(secrets[0]);
    for (size_t cut = 80; cut < text.size() + 2; ++cut) {
      const utils::MaskedHead head = utils::MaskedHeadOf(text, cut);
      EXPECT_EQ(head.cut, head.text.size() < utils::MaskSecretText(text).size()) << cut;
      EXPECT_LE(head.text.size(), cut);
      for (size_t n = 3; n <= secrets[0].size(); ++n) {
        // No piece of the secret shows up at the end of the excerpt.
        EXPECT_EQ(head.text.find(secrets[0].substr(0, n)), std::string::npos) << text << " cut at " << cut << " (secret at " << at << ")";
      }
    }
  }
}

TEST(SecretText, ExcerptsCutBeforeACharacterAndSayTheyCut) {
  EXPECT_EQ(utils::MaskedExcerpt("short", 10), "short");
  EXPECT_EQ(utils::MaskedExcerpt("abcdef", 3), "abc...");
  EXPECT_EQ(utils::MaskedExcerpt("ab\xE4\xB8\xAD", 4), "ab...");    // never half of 中
  EXPECT_EQ(utils::MaskedExcerpt("ab\x80\x80\x80\x80", 4), "ab\x80\x80...");  // bytes that are no text
  EXPECT_EQ(utils::MaskedExcerpt("token=abcdefgh", 9), "token=***...");
}

}  // namespace
