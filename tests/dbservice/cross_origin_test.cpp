// Requests of both database plug-ins that a page of another site can make a browser send: every
// request that may change state is refused 403 before anything runs unless cross-origin access
// is allowed, lists stay open, and clients that are no browser keep every method.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbservice/db_plugin_fixture.h"
#include "dbservice/proj_db_helper_plug.h"
#include "http/http_faces.h"
#include "http/plugin_request.h"

namespace {

using dbsvctest::HeaderList;
using dbsvctest::Serve;

constexpr char kForbidden[] = "403 Forbidden: cross-origin request\n";

// The marks of a browser that sends a request from a page of another origin.
const std::vector<HeaderList>& CrossOrigin() {
  static const std::vector<HeaderList> marks = {
      {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://evil.example"}},
      {{"Sec-Fetch-Site", "same-site"}},
      {{"Host", "127.0.0.1:8080"}, {"Origin", "http://evil.example"}},  // a browser without Sec-Fetch-*
      {{"Host", "127.0.0.1:8080"}, {"Origin", "null"}},                 // a sandboxed frame
  };
  return marks;
}

// Requests a client that is no browser sends, or a page of the same origin.
const std::vector<HeaderList>& SameOrigin() {
  static const std::vector<HeaderList> marks = {
      {},
      {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://127.0.0.1:8080"}},
      {{"Sec-Fetch-Site", "none"}},
      {{"Host", "127.0.0.1:8080"}, {"Origin", "http://127.0.0.1:8080"}},
  };
  return marks;
}

struct Write {
  const char* method;
  const char* path;  // below the base, with the resource's name "u"
  const char* body;
  const char* content_type;
};

// Each operation that writes, in the shapes a page can send without consent: a GET with query
// values (an <img>), a form or text POST; a JSON POST (which needs consent) for the batch.
const Write kWrites[] = {
    {"GET", "u/del?data.id=1", "", "application/json"},
    {"POST", "u/add?data.id=77&data.name=x", "x", "text/plain"},
    {"GET", "u/update?data.id=1&data.name=z", "", "application/json"},
    {"POST", "u/exupdate?data.id=1&data.name=z", "a=b", "application/x-www-form-urlencoded"},
    {"POST", "u/batchupdate", R"({"list":[{"id":1,"name":"z"}]})", "application/json"},
    {"GET", "u/exec?args.id=1", "", "application/json"},
    {"GET", "u/foo", "", "application/json"},  // no operation: refused all the same
    {"GET", "sys/res/reload", "", "application/json"},
};

class CrossOriginTest : public dbsvctest::DBPluginTest {
 protected:
  void SetUp() override {
    DBPluginTest::SetUp();
    current_ = "/" + plugtest::Name("db") + "/";
    older_ = "/" + plugtest::Name("older") + "/";
    current_id_ = plugtest::Name("plug");
    older_id_ = plugtest::Name("older-plug");
    ASSERT_TRUE(plugtest::Load(current_id_, "db.base", Conf(current_, "", false)));
    older_plug_ = std::dynamic_pointer_cast<db::ProjDBHelperPlug>(
        plugtest::Load(older_id_, "db.helper", Conf(older_, plugtest::Name("h") + ".", false)));
    ASSERT_TRUE(older_plug_);
  }
  void TearDown() override {
    older_plug_.reset();
    plugtest::Unload({current_id_, older_id_});
    DBPluginTest::TearDown();
  }
  std::string Conf(const std::string& base, const std::string& prefix, bool allow_cross) const {
    return R"({"api-prefix":")" + base + R"(","default-datasourceid":")" + ds_ + R"(","db-res-prefix":")" +
           prefix + R"(","http-allow-cross-access":)" + (allow_cross ? "true" : "false") + R"(,"dbres":{"u":{
             "$sel":{"type":1,"sql":"select id,name from users order by id"},
             "$exec":"delete from users where id=$id$",
             "$update":{"table":"users","keyfields":"id"}}}})";
  }
  void Seed() {
    dbtest::MustExec(*conn_,
                     {"drop table if exists users", "create table users(id integer primary key, name text)",
                      "insert into users values(1,'a')", "insert into users values(2,'b')"});
  }
  std::string Table() {
    return One("select group_concat(id||':'||name, ',') from (select * from users order by id)");
  }
  static HeaderList With(HeaderList headers, const char* content_type) {
    headers.emplace_back("Content-Type", content_type);
    return headers;
  }

  std::string current_, older_, current_id_, older_id_;
  std::shared_ptr<db::ProjDBHelperPlug> older_plug_;
};

TEST_F(CrossOriginTest, WritesFromAnotherOriginAreRefusedBeforeAnythingRuns) {
  for (const std::string& base : {current_, older_}) {
    for (const Write& c : kWrites) {
      for (const HeaderList& marks : CrossOrigin()) {
        SCOPED_TRACE(base + c.path + " " + marks.front().first + ": " + marks.back().second);
        Seed();
        const dbsvctest::Reply reply = Serve(c.method, base + c.path, c.body, With(marks, c.content_type));
        EXPECT_EQ(reply.status, 403);
        EXPECT_EQ(reply.body, kForbidden);
        EXPECT_FALSE(reply.headers.Has("Access-Control-Allow-Origin"));
        EXPECT_EQ(Table(), "1:a,2:b");
      }
    }
  }
}

TEST_F(CrossOriginTest, ClientsThatAreNoBrowserKeepEveryMethod) {
  for (const std::string& base : {current_, older_}) {
    for (const HeaderList& marks : SameOrigin()) {
      SCOPED_TRACE(base + " " + (marks.empty() ? std::string("no marks") : marks.front().second));
      Seed();
      EXPECT_EQ(Serve("GET", base + "u/del?data.id=1", "", marks).json.AsInt64("upcnt"), 1);
      EXPECT_EQ(Serve("POST", base + "u/add?data.id=77&data.name=x", "x", With(marks, "text/plain"))
                    .json.AsInt64("upcnt"),
                1);
      EXPECT_EQ(Serve("GET", base + "u/update?data.id=2&data.name=z", "", marks).json.AsInt64("upcnt"), 1);
      EXPECT_EQ(Table(), "2:z,77:x");
      EXPECT_EQ(Serve("GET", base + "u/exec?args.id=2", "", marks).json.AsInt64("upcnt"), 1);
      EXPECT_EQ(Table(), "77:x");
      EXPECT_NE(Serve("GET", base + "sys/res/reload", "", marks).status, 403);
    }
  }
}

TEST_F(CrossOriginTest, ListsStayOpenToEveryOrigin) {
  Seed();
  for (const std::string& base : {current_, older_}) {
    for (const char* path : {"u/list", "u/"}) {
      const dbsvctest::Reply reply = Serve("GET", base + path, "", CrossOrigin().front());
      EXPECT_EQ(reply.json.ValueByName("data").Length(), 2) << base << path << " " << reply.body;
    }
  }
  EXPECT_EQ(Serve("GET", older_ + "u/get", "", CrossOrigin().front()).json.StringByPath("data.name"), "a");
}

// With "http-allow-cross-access" the operator lets pages of other origins use the API (the replies
// carry the CORS headers for them).
TEST_F(CrossOriginTest, AllowedCrossAccessLetsOtherOriginsWrite) {
  ASSERT_TRUE(plugtest::Load(current_id_, "db.base", Conf(current_, "", true)));
  ASSERT_TRUE(plugtest::Load(older_id_, "db.helper", Conf(older_, plugtest::Name("h") + ".", true)));
  for (const std::string& base : {current_, older_}) {
    SCOPED_TRACE(base);
    Seed();
    const dbsvctest::Reply reply = Serve("GET", base + "u/del?data.id=1", "", CrossOrigin().front());
    EXPECT_EQ(reply.json.AsInt64("upcnt"), 1) << reply.body;
    EXPECT_EQ(reply.headers.Get("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(Table(), "2:b");
    EXPECT_NE(Serve("GET", base + "sys/res/reload", "", CrossOrigin().front()).status, 403);
  }
}

// The older plug-in's index face serves the same operations under the control service, which
// leaves reads and writes of a face to the plug-in.
TEST_F(CrossOriginTest, IndexFaceRefusesWritesFromAnotherOrigin) {
  auto serve = [&](const std::string& plug_path, const std::string& query, const HeaderList& marks) {
    platform::http::Request r;
    r.method = "GET";
    r.raw_query = query;
    platform::http::ParseQuery(r.raw_query, r.query);
    for (const auto& [name, value] : marks) r.headers.Set(name, value);
    platform::http::ResponseRecorder w;
    plgnet::PlgHttpRec rec(&w, &r);
    rec.PlugPath = plug_path;
    plgnet::ApplyHttpFaceResult(rec, older_plug_->OnHttpIndex(rec));
    return std::pair{w.status(), w.body()};
  };
  const std::string resid = plugtest::Name("h") + ".u";
  struct Case {
    std::string plug_path, query;
  } writes[] = {
      {"/u/del", "data.id=1"},
      {"/update", "__resid=" + resid + "&data.id=1&data.name=z"},
      {"/u/exec", "args.id=1"},
      {"/reload", ""},
  };
  for (const Case& c : writes) {
    SCOPED_TRACE(c.plug_path);
    Seed();
    EXPECT_EQ(serve(c.plug_path, c.query, CrossOrigin().front()), std::pair(403, std::string(kForbidden)));
    EXPECT_EQ(Table(), "1:a,2:b");
  }
  EXPECT_NE(serve("/u/list", "", CrossOrigin().front()).second.find(R"("name":"b")"), std::string::npos);
  serve("/u/del", "data.id=1", {{"X-Requested-With", "test"}});  // a client that is no browser
  EXPECT_EQ(Table(), "2:b");
}

}  // namespace
