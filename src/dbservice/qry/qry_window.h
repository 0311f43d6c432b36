// The window and counting inputs of a resource query, with the defaults of a request that gives
// none: page -1, pagesize 20, reqcnt 1, posi -1, num 20.
#pragma once

#include <cstdint>
#include <string>

#include "db/bound_sql.h"

namespace PrjHttpServ {

struct QryWindow {
  int32_t page = -1;
  int32_t pagesize = 20;
  int32_t reqcnt = 1;
  int32_t posi = -1;
  int32_t num = 20;

  // posi 0 or more: (posi, num); else page 1 or more: (pagesize * (page - 1), pagesize); else
  // no window (-1, 0).
  int64_t Offset() const;
  int64_t RowCount() const;
  // " LIMIT ?, ? " bound to Offset() and RowCount() when Offset() is 0 or more and RowCount()
  // above 0; else nothing.
  dbutils::BoundSql LimitText() const;
  // The window that "$PAGE$" stands for: posi 0 or more gives its window even when num is 0.
  dbutils::BoundSql PageMarkerText() const;
  // Counting is due without a single-row key, with a page given and reqcnt not 0.
  bool CountDue(bool single) const { return !single && page != -1 && reqcnt != 0; }
  // The smallest whole number not below count / pagesize; 0 for a pagesize below 1.
  double AllPage(int64_t count) const;
};

}  // namespace PrjHttpServ
