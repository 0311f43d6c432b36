// DAOHelper: single-record writes (insert, update, upsert, delete).
#include "db/dao_helper.h"
#include "db/field_lists.h"

namespace PrjDBUtils {
namespace {

const utils::Error& NoTable() {
  static const utils::Error err = utils::Error::New("请指定更新表名");
  return err;
}

std::string_view FixedMembersKey(int kind) {
  if (kind == kDAOInsert) return "__insert";
  if (kind == kDAOUpdate) return "__update";
  return {};
}

}  // namespace

const utils::Error& ElementRefused() {
  static const utils::Error err = utils::Error::New("记录未通过写入前的检查,没有写入");
  return err;
}

const utils::Error& NothingToWrite() {
  static const utils::Error err = utils::Error::New("记录中没有可写入的字段");
  return err;
}

SqlOutcome DAOHelper::RunWrite(Conn& conn, const wrapper::SuperValue& rec, int kind, const dbutils::BoundSql& stmt) {
  // An empty statement: no column of the table left to write, or no key value to write by.
  if (stmt.empty()) return {0, "", NothingToWrite(), true};
  auto [rows, err] = conn.ExecSql(stmt.sql, stmt.args);
  const std::string shown = stmt.Display(conn.Dialect());
  if (AfterUpdateFunc) AfterUpdateFunc(*this, rec, kind, rows, shown, err);
  return {rows, shown, err};
}

SqlOutcome DAOHelper::RunUpsert(Conn& conn, const wrapper::SuperValue& rec, Builder& b) {
  auto r = conn.ExecuteUpOrInsertByDBEx(b, Keyfields, Updatetable);
  if (r.nothing_to_insert) return {0, "", NothingToWrite(), true};
  // Kind 0: the upsert failed before any write statement ran; nothing to update: none ran
  // either (and no row counts as written).
  if (AfterUpdateFunc && r.kind != 0 && !r.nothing_to_update)
    AfterUpdateFunc(*this, rec, r.kind, r.count, r.sql, r.err);
  return {r.count, r.sql, r.err};
}

SqlOutcome DAOHelper::InsertEx(const wrapper::SuperValue& rec, std::string_view ignore,
                               const BeforeCheck& before, const FillCheck& fill) {
  if (Updatetable.empty()) return {0, "", NoTable()};
  if (!rec || rec.Length() == 0) return {0, "", utils::Error::New("请指定更新的数据")};
  return innerRecActionEx(&rec, std::string(ignore), before, fill, [&](Conn& conn, Builder* b) {
    AddFixedMembers(*b, rec, "__insert");
    return RunWrite(conn, rec, kDAOInsert, b->BuildInsert(Updatetable));
  });
}

SqlOutcome DAOHelper::UpdateEx(const wrapper::SuperValue& rec, std::string_view ignore,
                               const BeforeCheck& before, const FillCheck& fill) {
  if (Updatetable.empty()) return {0, "", NoTable()};
  return innerRecActionEx(&rec, std::string(ignore), before, fill, [&](Conn& conn, Builder* b) {
    AddFixedMembers(*b, rec, "__update");
    return RunWrite(conn, rec, kDAOUpdate, b->BuildUpdate(Updatetable, Keyfields));
  });
}

SqlOutcome DAOHelper::Upsert(const wrapper::SuperValue& rec, std::string_view upIgnore,
                             std::string_view ignore, const BeforeCheck& before, const FillCheck& fill,
                             const Builder::BeforeBuildHook& build) {
  if (Updatetable.empty()) return {0, "", NoTable()};
  return innerRecActionEx(&rec, std::string(ignore), before, fill, [&](Conn& conn, Builder* b) {
    b->KeyFields = Keyfields;
    b->Uptablename = Updatetable;
    // The caller's list adds to the mapper's, which holds for every statement.
    if (!upIgnore.empty()) b->SetIgnoreUpdateFields(WithFinalSemicolon(IngoreUpdateFields) + std::string(upIgnore));
    b->BeforeBuildFunc = build;
    return RunUpsert(conn, rec, *b);
  });
}

SqlOutcome DAOHelper::InsertOrUpdate(const wrapper::SuperValue& rec, std::string_view upIgnore,
                                     std::string_view ignore, const BeforeCheck& before,
                                     const FillCheck& fill) {
  return Upsert(rec, upIgnore, ignore, before, fill, [this, &rec](Builder& b, int kind) {
    if (const std::string_view key = FixedMembersKey(kind); !key.empty()) AddFixedMembers(b, rec, key);
    return true;
  });
}

SqlOutcome DAOHelper::InsertOrUpdateEx(const wrapper::SuperValue& rec, const UpsertBuildHook& hook) {
  bool refused = false;
  SqlOutcome r = Upsert(rec, {}, {}, nullptr, nullptr, [this, &hook, &refused](Builder& b, int kind) {
    if (hook && kind != dbutils::kBuildDelete && !hook(*DBConn, kind, b)) refused = true;
    return !refused;
  });
  if (refused && !r.err) return {0, "", ElementRefused()};
  return r;
}

SqlOutcome DAOHelper::Delete(const wrapper::SuperValue& rec, std::string_view keyFields,
                             const std::function<void(Builder& b)>& hook) {
  const FillCheck fill = [&hook](Conn&, Builder& b) {
    if (hook) hook(b);
    return true;
  };
  return innerRecActionEx(&rec, {}, nullptr, fill, [&](Conn& conn, Builder* b) {
    const dbutils::BoundSql sql = b->BuildDelete(Updatetable, keyFields);
    if (sql.empty()) return SqlOutcome{0, "", utils::Error::New("没有指定删除条件")};
    return RunWrite(conn, rec, kDAODelete, sql);
  });
}

}  // namespace PrjDBUtils
