#include "db/assign_record.h"

#include <gtest/gtest.h>

#include "foundation/variant/field_table.h"

namespace dbtest {

struct Person {
  int64_t Id = 0;
  std::string Name;
  int32_t Age = 0;
  uint16_t Small = 9;
  double Score = 0;
  utils::Time Born;
  std::string Secret = "kept";
};
PLG_RECORD(Person, PLG_FIELD(Person, Id, R"(field:"id")"), PLG_FIELD(Person, Name, ""),
           PLG_FIELD(Person, Age, R"(id:"age")"), PLG_FIELD(Person, Small, ""), PLG_FIELD(Person, Score, ""),
           PLG_FIELD(Person, Born, ""), PLG_HIDDEN_FIELD(Person, Secret));

}  // namespace dbtest

namespace dbutils {
namespace {

using utils::Variant;

TEST(AssignObjFromRec, FillsFieldsByTagOrNameAndReportsKindsItCannotFill) {
  auto person = std::make_shared<dbtest::Person>();
  const SqlRow row = {SqlValue(Variant(utils::Bytes{'4', '2'})), SqlValue(Variant("Ann")), SqlValue(Variant(int64_t{31})),
                      SqlValue(Variant(int64_t{5})), SqlValue(Variant("2.5")), SqlValue(Variant("2001-02-03 04:05:06")),
                      SqlValue(Variant("leak"))};
  testing::internal::CaptureStderr();
  const utils::Error err = AssignObjFromRec(Variant(utils::MakeRecordRef(person)), row,
                                            {"id", "Name", "age", "Small", "Score", "Born", "Secret"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "unkown type:uint16");
  EXPECT_FALSE(err);
  EXPECT_EQ(person->Id, 42);
  EXPECT_EQ(person->Name, "Ann");
  EXPECT_EQ(person->Age, 31);
  EXPECT_EQ(person->Small, 9);
  EXPECT_EQ(person->Score, 2.5);
  EXPECT_EQ(person->Born.Civil().year, 2001);
  EXPECT_EQ(person->Secret, "kept");
}

TEST(AssignObjFromRec, ColumnsMatchExactlyAndOnlyRecordsAreFilled) {
  auto person = std::make_shared<dbtest::Person>();
  EXPECT_FALSE(AssignObjFromRec(Variant(utils::MakeRecordRef(person)), {SqlValue(Variant("x"))}, {"name"}));
  EXPECT_EQ(person->Name, "");
  EXPECT_EQ(AssignObjFromRec(Variant(1), {}, {}).Text(), "obj必须为结构体指针");
}

}  // namespace
}  // namespace dbutils
