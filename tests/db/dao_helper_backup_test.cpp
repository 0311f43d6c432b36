// Backup and restore of tables through the record mapper, on sqlite3.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "db/dao_fixture.h"
#include "db/dao_helper.h"
#include "foundation/files/reader.h"

namespace {

class DaoBackup : public daotest::DaoFixture {};

TEST_F(DaoBackup, RestoreRewritesTheRowsAndLeavesTheMapperOnTheLastBlock) {
  Exec("INSERT INTO t (id, title) VALUES (1, 'a'), (2, NULL)");
  std::ostringstream out;
  ASSERT_FALSE(Dao()->BackupTable(out, "t", "ID"));
  EXPECT_EQ(out.str().substr(0, 6), "t,id\r\n");
  Exec("UPDATE t SET title='changed'");

  auto dao = Dao("", "");
  std::vector<std::string> seen;
  utils::StringReader in(out.str());
  auto r = dao->RestoreTable(
      in,
      [&seen](PrjDBUtils::DAOHelper& d, const std::vector<std::string>& columns) {
        seen.push_back(d.Updatetable + "/" + d.Keyfields + "/" + std::to_string(columns.size()));
        return true;
      },
      nullptr);
  ASSERT_FALSE(r.err) << r.err.Text();
  EXPECT_EQ(r.value, 2);
  EXPECT_EQ(seen, std::vector<std::string>{"t/id/5"});
  EXPECT_EQ(dao->Updatetable, "t");
  EXPECT_EQ(dao->Keyfields, "id");
  EXPECT_EQ(Rows("select id, title from t order by id"), "1|a;2|NULL");

  dao->datasourceid = "no-such-source";
  ASSERT_FALSE(dao->Close());
  utils::StringReader again(out.str());
  EXPECT_EQ(dao->RestoreTable(again, nullptr, nullptr).value, -1);
}

}  // namespace
