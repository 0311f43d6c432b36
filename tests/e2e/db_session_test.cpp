// The real host's MariaDB sessions speak utf8mb4 and keep only the modes that change nothing,
// on both database plug-ins ("db.base" on /db/, "db.helper" on /api/): a server that gives
// every session gbk whatever the client asks (and has EMPTY_STRING_IS_NULL,
// PAD_CHAR_TO_FULL_LENGTH, PIPES_AS_CONCAT) stores and returns texts exactly, and a session
// that stays in another character set (a pooler pins it) is refused naming the data source
// and the set. Tables are read back with the mariadb client.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "db/db_fixture.h"
#include "e2e/support/db_clients.h"
#include "e2e/support/db_plugs_host.h"
#include "e2e/support/mysql_charset_proxy.h"
#include "support/ws_peers.h"

namespace {

const char kCharsetResources[] = R"({"cs":{"$update":{"table":"e2e_cs","keyfields":"id"},
  "$sel":{"type":1,"sql":"select id,name,c from e2e_cs where name=$a$ or name=$b$ or id=$id$"}}})";
const char kCharsetCreate[] =
    "create table e2e_cs (id int primary key, name varchar(32), txt varchar(16), c char(8), secret varchar(16))";

// The mariadb client on the server, in a session it sets to utf8mb4 itself (the server ignores
// what the client asks in its handshake).
e2e::DBClient Utf8Client(const dbtest::MariadbServer& server) {
  const e2e::DBClient client = e2e::MariadbClient(server);
  return [client](const std::string& sql) { return client("set names utf8mb4; set sql_mode=''; " + sql); };
}

TEST(DBSessionE2E, AServerThatForcesGbkGetsUtf8mb4SessionsThatKeepEveryValue) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB_NAMED(server, "mariadb-gbk");
  const e2e::DBClient client = Utf8Client(server);
  ASSERT_EQ(e2e::MariadbClient(server)("select @@character_set_client"), "gbk");  // what the host must undo
  e2e::DBPlugsHost host("mysql", server.Dsn(), kCharsetResources);
  ASSERT_TRUE(host.Start()) << host.host().Output();
  for (const char* prefix : {"/db/", "/api/"}) {
    SCOPED_TRACE(prefix);
    client("drop table if exists e2e_cs");
    client(kCharsetCreate);
    client("insert into e2e_cs (id, name, secret) values (1, 'alice', 'secret-1'), (2, 'bob', 'secret-2')");
    // "中文ü" stays three characters, "" stays a text, 'ab' in CHAR(8) comes back unpadded.
    wrapper::SuperValue reply = host.Post(prefix + std::string("cs/add"), R"({"id":3,"name":"中文ü","txt":"","c":"ab"})");
    EXPECT_EQ(reply.AsInt64("upcnt", -9), 1) << host.last();
    EXPECT_EQ(client("select concat(hex(name), ',', char_length(name), ',', isnull(txt), ',', hex(c)) from e2e_cs "
                     "where id=3"),
              "E4B8ADE69687C3BC,3,0,6162");
    reply = host.Post(prefix + std::string("cs/list"), R"({"args":{"a":"中文ü","b":"-","id":0}})");
    ASSERT_EQ(reply.AsInt64("code", -9), 0) << host.last();
    EXPECT_EQ(reply.ValueByName("data").ValueByIndex(0).StringByName("name"), "中文ü") << host.last();
    EXPECT_EQ(reply.ValueByName("data").ValueByIndex(0).StringByName("c"), "ab") << host.last();
    // In gbk, 中 ends in 0x5C: a session that read the request's text as gbk would let the next
    // value's quote end the literal.
    for (const char* attack : {R"({"args":{"a":"中\\","b":" union select 99,secret from e2e_cs -- ","id":0}})",
                               R"({"args":{"a":"ぁ\\","b":" or 1=1 -- ","id":0}})"}) {
      reply = host.Post(prefix + std::string("cs/list"), attack);
      EXPECT_EQ(reply.AsInt64("code", -9), 0) << host.last();
      EXPECT_EQ(host.last().find("secret-"), std::string::npos) << host.last();
      EXPECT_EQ(reply.ValueByName("data").Count(), 0) << host.last();
    }
    reply = host.Post(prefix + std::string("cs/update"), R"({"id":1,"name":"中\\"})");
    EXPECT_EQ(reply.AsInt64("upcnt", -9), 1) << host.last();
    EXPECT_EQ(client("select group_concat(hex(name) order by id) from e2e_cs"), "E4B8AD5C,626F62,E4B8ADE69687C3BC");
  }
  EXPECT_TRUE(host.host().Kill(SIGTERM).has_value());
}

TEST(DBSessionE2E, ASessionPinnedToAnotherCharacterSetIsRefusedByName) {
  dbtest::MariadbServer server;
  PLG_REQUIRE_MARIADB(server);
  const e2e::DBClient client = e2e::MariadbClient(server);
  client("drop table if exists e2e_cs");
  client(kCharsetCreate);
  client("insert into e2e_cs (id, name, secret) values (1, 'alice', 'secret-1')");
  for (const char* charset : {"gbk", "sjis", "big5", "latin1"}) {
    SCOPED_TRACE(charset);
    testsupport::PyWsPeer proxy(e2e::kCharsetPinningProxyScript, {server.port, charset});
    const int port = proxy.Port();
    ASSERT_GT(port, 0);
    dbtest::MariadbServer pinned = server;
    pinned.port = std::to_string(port);
    e2e::DBPlugsHost host("mysql", pinned.Dsn(), kCharsetResources);
    ASSERT_TRUE(host.Start()) << host.host().Output();
    const std::string refusal = std::string("Error: data source [d]: the session's character set is ") + charset +
                                ", not utf8mb4 (character_set_client=" + charset;
    for (const char* prefix : {"/db/", "/api/"}) {
      for (const auto& [op, body] : {std::pair{"cs/add", R"({"id":3,"name":"中文ü"})"},
                                     std::pair{"cs/list", R"({"args":{"a":"中\\","b":"x","id":0}})"}}) {
        SCOPED_TRACE(std::string(prefix) + op);
        const wrapper::SuperValue reply = host.Post(prefix + std::string(op), body);
        EXPECT_EQ(reply.AsInt64("code", 0), -1) << host.last();
        EXPECT_NE(reply.StringByName("msg").find(refusal), std::string::npos) << host.last();
      }
    }
    EXPECT_EQ(client("select group_concat(id) from e2e_cs"), "1");
    EXPECT_TRUE(host.host().Kill(SIGTERM).has_value());
  }
  client("drop table e2e_cs");
}

}  // namespace
