// DAOHelper: batches of record writes driven by a JSON list.
#include "db/dao_helper.h"
#include "db/field_lists.h"

namespace PrjDBUtils {

SqlOutcome DAOHelper::WriteByKind(Conn& conn, const wrapper::SuperValue& el, Builder& b, int kind,
                                  bool skipEmpty) {
  if (kind != kDAOUpdate && kind != kDAOInsert) return RunUpsert(conn, el, b);
  const dbutils::BoundSql sql =
      kind == kDAOUpdate ? b.BuildUpdate(Updatetable, Keyfields) : b.BuildInsert(Updatetable);
  // An UPDATE with nothing to change may be skipped; an INSERT without a column never is.
  if (sql.empty() && skipEmpty && kind == kDAOUpdate) return {};
  return RunWrite(conn, el, kind, sql);
}

SqlOutcome DAOHelper::RunBatch(const wrapper::SuperValue& batch, std::string_view ignore,
                               const ElementWriter& write) {
  if (Updatetable.empty()) return {0, "", utils::Error::New("请指定更新表名")};
  SqlOutcome total;
  const wrapper::SuperValue list = batch ? batch.ValueByName("list") : wrapper::SuperValue();
  list.Range([&](std::string_view, const wrapper::SuperValue& el) {
    SqlOutcome r = innerRecActionEx(&el, std::string(ignore), nullptr, nullptr,
                                    [&](Conn& conn, Builder* b) { return write(conn, el, *b); });
    total.sql = std::move(r.sql);
    if (r.err) {
      total.err = r.err;
      total.refused = r.refused;
      return false;
    }
    total.count += r.count;
    return true;
  });
  return total;
}

SqlOutcome DAOHelper::BatchUpdateEx(const wrapper::SuperValue& batch, std::string_view ignore, int kind,
                                    const BatchElementHook& hook) {
  return RunBatch(batch, ignore, [&](Conn& conn, const wrapper::SuperValue& el, Builder& b) {
    bool refused = false;
    b.BeforeBuildFunc = [&hook, &el, &refused](Builder& bb, int built) {
      if (hook && !hook(bb, built, el)) refused = true;
      return !refused;
    };
    const int k = kind != 0 ? kind : static_cast<int>(el.AsInt64("__uptype", 0));
    SqlOutcome r = WriteByKind(conn, el, b, k, true);
    // A refused element ends the batch as a failure: skipping it would report a write that
    // never happened.
    if (refused && !r.err) return SqlOutcome{0, "", ElementRefused()};
    return r;
  });
}

SqlOutcome DAOHelper::BatchUpdate(const wrapper::SuperValue& batch, std::string_view ignore, int kind,
                                  const BatchHook& hook) {
  return RunBatch(batch, ignore, [&](Conn& conn, const wrapper::SuperValue& el, Builder& b) {
    b.BeforeBuildFunc = [this, &hook, &batch](Builder& bb, int built) {
      if (built == kDAOInsert) {
        AddFixedMembers(bb, batch, "__insert");
      } else if (built == kDAOUpdate) {
        AddFixedMembers(bb, batch, "__update");
      }
      if (hook) hook(bb, built);
      return true;
    };
    const int k = kind != 0 ? kind : static_cast<int>(el.AsInt64("__uptype", 0));
    return WriteByKind(conn, el, b, k, false);
  });
}

SqlOutcome DAOHelper::UpdateBatch(const wrapper::SuperValue& batch, const BatchErrorCallback& onErr) {
  if (utils::Error err = PrepareDBConn()) return {0, "", err};
  Updatetable = batch.AsString("table", Updatetable);
  Keyfields = batch.AsString("keyfields", Keyfields);
  Fields = FieldListWithKeys(batch.AsString("fields", Fields), Keyfields);
  const std::string upIgnore = WithFinalSemicolon(batch.AsString("ignoreupfields", IngoreUpdateFields));
  const bool ignoreErr = batch.AsInt64("ignoreerr", 0) != 0;
  const bool trans = batch.AsInt64("trans", 0) == 1;
  // Inside a transaction the caller began, the batch joins it (a new one would roll the
  // caller's work back) and leaves finishing it to the caller.
  const bool ownTrans = trans && !DBConn->InTrans();
  // The batch promises all or nothing: it does not run outside the transaction it asked for.
  if (ownTrans) {
    if (utils::Error err = DBConn->BeginTrans()) return {0, "", err};
  }

  SqlOutcome out;
  const wrapper::SuperValue list = batch.ValueByName("list");
  list.Range([&](std::string_view, const wrapper::SuperValue& el) {
    const int64_t flag = el.AsInt64("____upflag", 0);
    if (el.IsObject()) wrapper::SuperValue(el).RemoveKey("____upflag");  // the handle shares the node
    SqlOutcome r = innerRecActionEx(&el, {}, nullptr, nullptr, [&](Conn& conn, Builder* b) -> SqlOutcome {
      if (flag == 1 || flag == 2) {
        return conn.ExecBound(flag == 1 ? b->BuildInsert(Updatetable) : b->BuildUpdate(Updatetable, Keyfields));
      }
      b->KeyFields = Keyfields;
      b->Uptablename = Updatetable;
      b->SetIgnoreUpdateFields(upIgnore);
      auto u = conn.ExecuteUpOrInsertByRecUp(*b);
      return {u.count, u.sql, u.err};
    });
    if (!r.err) {
      out.count += r.count;
      return true;
    }
    if (!trans && ignoreErr) {
      if (onErr) onErr(r.sql, r.err);
      return true;
    }
    if (trans) out.count = 0;
    out.sql = std::move(r.sql);
    out.err = r.err;
    return false;
  });

  if (ownTrans) {
    if (out.err) {
      DBConn->RollBack();
    } else if (utils::Error err = DBConn->Commit()) {
      // A batch whose commit failed wrote nothing.
      return {0, "", err};
    }
  }
  return out;
}

}  // namespace PrjDBUtils
