// A fixture for the database plug-in tests: a sqlite3 database file registered as a data source
// of the test's own name, a handle on it for set-up and checks, and requests served by the
// default route map in memory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/data_source.h"
#include "db/db_fixture.h"
#include "dbservice/dbsvc_test_support.h"
#include "http/route_mux.h"
#include "platform/http/request.h"
#include "platform/http/response_recorder.h"
#include "platform/http/url.h"
#include "support/temp_dir.h"

namespace dbsvctest {

struct Reply {
  int status = 0;
  std::string body;
  wrapper::SuperValue json;  // empty when the body is no JSON
  platform::http::Headers headers;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Serves one request through the default route map (the path of target before "?" as given),
// sent as JSON unless headers name another "Content-Type".
inline Reply Serve(std::string_view method, std::string_view target, std::string_view body = "",
                   const HeaderList& headers = {}) {
  platform::http::Request r;
  r.method = std::string(method);
  r.target = std::string(target);
  const size_t q = target.find('?');
  r.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) r.raw_query = std::string(target.substr(q + 1));
  platform::http::ParseQuery(r.raw_query, r.query);
  r.headers.Set("Content-Type", "application/json");
  for (const auto& [name, value] : headers) r.headers.Set(name, value);
  platform::http::SetBody(r, std::string(body));
  platform::http::ResponseRecorder w;
  if (auto mux = gohttp::DefaultHttpHandleMap()) mux->ServeHTTP(w, r);
  Reply reply{w.status(), w.body(), {}, w.headers()};
  auto [json, err] = wrapper::NewSVFromBuf(w.body());
  if (!err) reply.json = json;
  return reply;
}

class DBPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDBModules();
    ds_ = plugtest::Name("ds");
    PrjDBUtils::LoadDataSourceConfig(Json(R"([{"id":")" + ds_ + R"(","connstring":")" + dir_.File("t.db") +
                                          R"(","drivername":"sqlite3"}])"));
    conn_ = dbtest::OpenConn("sqlite3", dir_.File("t.db"), "sqlite3");
  }
  void TearDown() override {
    if (conn_) conn_->Close();
    PrjDBUtils::RemoveDatasource(ds_);
  }
  // The first column of the first row as text ("" for none).
  std::string One(const std::string& sql) {
    auto [row, err] = conn_->GetFirstRow(sql);
    EXPECT_FALSE(err) << sql << ": " << err.Text();
    return row && !row->empty() ? (*row)[0].AsString("") : std::string();
  }

  testsupport::TempDir dir_;
  std::string ds_;
  dbutils::DBConnRef conn_;
};

}  // namespace dbsvctest
