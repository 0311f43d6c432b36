#include "dbservice/qry/qry_window.h"


namespace PrjHttpServ {

int64_t QryWindow::Offset() const {
  if (posi >= 0) return posi;
  if (page >= 1) return static_cast<int64_t>(pagesize) * (page - 1);
  return -1;
}

int64_t QryWindow::RowCount() const {
  if (posi >= 0) return num;
  if (page >= 1) return pagesize;
  return 0;
}

namespace {

dbutils::BoundSql Limit(int64_t offset, int64_t count) {
  dbutils::BoundSql out;
  out.Add(" LIMIT ").Bind(offset).Add(", ").Bind(count).Add(" ");
  return out;
}

}  // namespace

dbutils::BoundSql QryWindow::LimitText() const {
  if (Offset() < 0 || RowCount() <= 0) return {};
  return Limit(Offset(), RowCount());
}

dbutils::BoundSql QryWindow::PageMarkerText() const {
  if (Offset() < 0) return {};
  return Limit(Offset(), RowCount());
}

double QryWindow::AllPage(int64_t count) const {
  // A page size of 0 would make the page count infinite, which JSON cannot carry.
  if (pagesize < 1) return 0;
  return static_cast<double>((count + pagesize - 1) / pagesize);
}

}  // namespace PrjHttpServ
