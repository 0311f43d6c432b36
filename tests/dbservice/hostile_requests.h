// Hostile and incomplete requests through the routes of the database resource plug-in, run
// against any engine: each request of the table is served, its reply checked, and the tables
// compared with what they held before (or with the one change the request may make).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/db_conn.h"
#include "dbservice/db_plugin_fixture.h"

namespace dbsvctest {

// The resources the table uses, on the tables plgsvc_h (one key) and plgsvc_k (two keys).
inline std::string HostileResources() {
  return R"({
    "h":{"$sel":{"type":1,"sql":"select id,name,secret from plgsvc_h where name = \"$name$\" order by id"},
         "$exec":"delete from plgsvc_h where note like '%$n$%'",
         "neg":"update plgsvc_h set n=11-$k$ where id=1",
         "quoted":"update plgsvc_h set note='$v$' where id=2",
         "$update":{"table":"plgsvc_h","keyfields":"id","ignoreupdatefields":"secret","ignoreinsertfields":"secret"}},
    "bq":{"$sel":{"type":1,"sql":"select id from plgsvc_h where name <> $col$"}},
    "semi":{"$sel":{"type":1,"sql":"select id from plgsvc_h;"}},
    "cm":{"$sel":{"type":1,"sql":"select id from plgsvc_h where id=1 -- it's\n and name<>$x$"}},
    "k":{"$update":{"table":"plgsvc_k","keyfields":"a;b"}},
    "kt":{"$update":{"table":"plgsvc_k","keyfields":"a;b","trans":"true"}},
    "ht":{"$update":{"table":"plgsvc_h","keyfields":"id","trans":"true"}}})";
}

inline void CreateHostileTables(dbutils::DBConn& conn) {
  dbtest::MustExec(conn, {"drop table if exists plgsvc_h", "drop table if exists plgsvc_k",
                          "create table plgsvc_h(id int primary key, name varchar(64), secret varchar(64), "
                          "note varchar(64), f double, n int)",
                          "create table plgsvc_k(a int, b int, v varchar(16), primary key(a, b))",
                          "insert into plgsvc_h values(1,'alice','s1','n1',0,0),(2,'bob','s2','n2',0,0)",
                          "insert into plgsvc_k values(1,1,'x'),(1,2,'y'),(2,1,'z')"});
}

// Both tables as text, row by row.
inline std::string HostileSnapshot(dbutils::DBConn& conn) {
  std::string out;
  for (const char* sql : {"select id,name,secret,note,n from plgsvc_h order by id", "select a,b,v from plgsvc_k order by a,b"}) {
    auto [rows, err] = conn.GetRowList(sql);
    EXPECT_FALSE(err) << err.Text();
    for (const auto& row : rows) {
      for (const auto& cell : row) out += cell.AsString("NULL") + "|";
      out += "\n";
    }
    out += "--\n";
  }
  return out;
}

struct HostileCase {
  std::string what;
  std::string path;  // below the plug-in's base
  std::string body;
  int64_t errcode;       // 0: success expected
  std::string msg;       // a part of the error text ("" for any)
  int64_t rows = -1;     // the length of "data" when not -1
  std::string check_sql = "";  // the change the request may make: this query's first value...
  std::string want = "";       // ...must be this; without check_sql the tables stay as they were
};

inline std::vector<HostileCase> HostileCases() {
  const std::string deep(2000, 'a');
  std::string deep_path = "a";
  for (int i = 0; i < 3000; ++i) deep_path += ".a";
  return {
      // Quotes of every kind: the value stays a value (a double-quoted marker is a string on
      // every driver, never a name: "name" matches no row).
      {"double-quoted marker", "h/list", R"({"args":{"name":"\" OR 1=1 -- "}})", 0, "", 0},
      {"double-quoted marker, honest value", "h/list", R"({"args":{"name":"alice"}})", 0, "", 1},
      {"double-quoted marker naming a column", "h/list", R"({"args":{"name":"name"}})", 0, "", 0},
      {"backslash before quote", "h/list", R"({"args":{"name":"\\\" OR 1=1 -- "}})", 0, "", 0},
      {"quote in a comment before a marker", "cm/list", R"({"args":{"x":"' or 1=1 -- "}})", 0, "", 1},
      {"single-quoted marker", "h/exec", R"({"__resstep":"quoted","v":"x' , secret='pwned"})", 0, "",
       -1, "select note from plgsvc_h where id=2", "x' , secret='pwned"},
      {"backslash text", "h/exec", R"({"__resstep":"quoted","v":"a\\b"})", 0, "", -1,
       "select note from plgsvc_h where id=2", "a\\b"},
      // Missing values never widen a statement.
      {"exec without its parameter", "h/exec", R"({})", 20000, "[n] 必须指定一个值"},
      {"exec with a null parameter", "h/exec", R"({"n":null})", 0, "", -1,
       "select count(*) from plgsvc_h", "2"},
      {"negative number after minus", "h/exec", R"({"__resstep":"neg","k":-1})", 0, "", -1,
       "select n from plgsvc_h where id=1", "12"},
      {"update with part of a composite key", "k/update", R"({"a":1,"v":"w"})", 20000, "缺少更新主键对应的值"},
      {"exupdate with part of a composite key", "k/exupdate", R"({"a":1,"v":"w"})", 20000, "缺少更新主键对应的值"},
      {"delete with part of a composite key", "k/del", R"({"a":1})", 20000, "缺少更新主键对应的值"},
      {"batch with part of a composite key", "k/batchupdate",
       R"({"list":[{"a":1,"b":1,"v":"w","__uptype":1},{"a":1,"v":"w","__uptype":1}]})", 20000, "缺少更新主键对应的值"},
      {"batch upsert with part of a key", "k/batchupdate", R"({"list":[{"a":2,"b":1,"v":"w"},{"b":2,"v":"w"}]})",
       20000, "缺少更新主键对应的值"},
      // A transaction that stops on a failure of any kind leaves nothing.
      {"transaction stopped by a value without literal", "ht/batchupdate",
       R"({"list":[{"id":1,"name":"changed"},{"id":2,"f":Inf}]})", 504, "不是有限的数"},
      // Protected columns stay protected, whatever member names them.
      {"__update names an ignored column", "h/update", R"({"id":1,"name":"al","__update":{"secret":"pwned"}})", 0, "",
       -1, "select secret from plgsvc_h where id=1", "s1"},
      {"__insert names an ignored column", "h/add", R"({"id":3,"name":"eve","__insert":{"secret":"pwned"}})", 0, "",
       -1, "select count(*) from plgsvc_h where secret='pwned'", "0"},
      // ... in any spelling the database reads as that column, on every write route.
      {"update, other spelling", "h/update", R"({"id":1,"name":"al","SECRET":"pwned"})", 0, "", -1,
       "select secret from plgsvc_h where id=1", "s1"},
      {"update, __update in other spelling", "h/update", R"({"id":1,"name":"al","__update":{"Secret":"pwned"}})", 0, "",
       -1, "select secret from plgsvc_h where id=1", "s1"},
      {"exupdate, other spelling", "h/exupdate", R"({"id":1,"name":"al","sEcReT":"pwned"})", 0, "", -1,
       "select secret from plgsvc_h where id=1", "s1"},
      {"exupdate inserting, other spelling", "h/exupdate", R"({"id":3,"name":"eve","Secret":"pwned"})", 0, "", -1,
       "select count(*) from plgsvc_h where secret='pwned'", "0"},
      {"add, other spelling", "h/add", R"({"id":3,"name":"eve","SECRET":"pwned"})", 0, "", -1,
       "select count(*) from plgsvc_h where secret='pwned'", "0"},
      {"batch update, other spelling", "h/batchupdate", R"({"list":[{"id":1,"name":"x","SeCrEt":"pwned","__uptype":1}]})", 0, "",
       -1, "select count(*) from plgsvc_h where secret='pwned'", "0"},
      {"batch update, exact spelling", "h/batchupdate", R"({"list":[{"id":2,"name":"x","secret":"pwned","__uptype":1}]})", 0, "",
       -1, "select count(*) from plgsvc_h where secret='pwned'", "0"},
      {"batch upsert, other spelling", "h/batchupdate", R"({"list":[{"id":1,"SECRET":"pwned"},{"id":4,"Secret":"pwned"}]})",
       0, "", -1, "select count(*) from plgsvc_h where secret='pwned'", "0"},
      {"batch insert, other spelling", "h/batchupdate", R"({"list":[{"id":5,"SECRET":"pwned","__uptype":2}]})", 0, "",
       -1, "select count(*) from plgsvc_h where secret='pwned'", "0"},
      // Key values that are not the key column's type, and records without a known column, are
      // refused before any SQL.
      {"delete by a text key", "h/del", R"({"id":"x"})", 20000, "字段[id]"},
      {"delete by a number with text", "h/del", R"({"id":"1abc"})", 20000, "字段[id]"},
      {"update by a huge key", "h/update", R"({"id":99999999999999999999999999,"name":"x"})", 20000, "字段[id]"},
      {"add without a known column", "h/add", R"({"nonexistent":5})", 20000, "没有可写入的字段"},
      {"int column given a text", "h/add", R"({"id":3,"n":"12abc"})", 20000, "字段[n]"},
      // Numbers are written exactly, or refused.
      {"float digits kept", "h/add", R"({"id":4,"f":31.123456789})", 0, "", -1,
       "select count(*) from plgsvc_h where f=31.123456789", "1"},
      {"tiny float kept", "h/add", R"({"id":5,"f":-1e-300})", 0, "", -1,
       // A range: SQLite's own reading of the literal -1e-300 may miss the exact double by one
       // unit where long double is double (32-bit ARM), the bound value does not.
       "select count(*) from plgsvc_h where f < -0.99e-300 and f > -1.01e-300", "1"},
      {"infinite float refused", "h/add", R"({"id":6,"f":1e999})", 504, "不是有限的数"},
      {"NaN refused", "h/update", R"({"id":1,"f":NaN})", 504, "不是有限的数"},
      // A body that is not JSON is refused, not read as no arguments.
      {"truncated body", "h/list", R"({"args":{"name":"alice"})", 400, "请求体不是有效的JSON"},
      {"body nested too deep", "h/exec", std::string(100000, '['), 400, "请求体不是有效的JSON"},
      // Huge and deep values.
      {"huge value", "h/list", R"({"args":{"name":")" + deep + R"("}})", 0, "", 0},
      {"deep single path", "h/list?__single=" + deep_path, R"({"args":{"name":"alice"}})", 20000, "嵌套层数超过"},
  };
}

// Serves every case (base is the plug-in's path, ending in "/") and checks reply and tables.
inline void RunHostileCases(dbutils::DBConn& conn, const std::string& base,
                            const std::vector<HostileCase>& cases = HostileCases()) {
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    CreateHostileTables(conn);
    const std::string before = HostileSnapshot(conn);
    const Reply reply = Serve("POST", base + c.path, c.body);
    ASSERT_TRUE(reply.json) << reply.status << " " << reply.body.substr(0, 300);
    if (c.errcode == 0) {
      EXPECT_EQ(reply.json.AsInt64("code", -9), 0) << reply.body.substr(0, 300);
    } else {
      EXPECT_EQ(reply.json.AsInt64("code", 0), -1) << reply.body.substr(0, 300);
      EXPECT_EQ(reply.json.AsInt64("errcode", 0), c.errcode) << reply.body.substr(0, 300);
      EXPECT_NE(reply.json.StringByName("msg").find(c.msg), std::string::npos) << reply.body.substr(0, 300);
    }
    if (c.rows >= 0) {
      EXPECT_EQ(reply.json.ValueByName("data").Length(), c.rows) << reply.body.substr(0, 300);
    }
    if (c.check_sql.empty()) {
      EXPECT_EQ(HostileSnapshot(conn), before);
    } else {
      EXPECT_EQ(conn.GetFirstValAsStr("?", c.check_sql), c.want);
    }
  }
}

}  // namespace dbsvctest
