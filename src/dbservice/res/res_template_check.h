// CheckResourceTemplates: the load-time check of a resource's SQL templates. Every template the
// engines run (the select block's "sql", "countsql", "fields" and argument rules, and every exec
// block) is scanned as ScanTemplate scans it; the first one the scan refuses is the resource's
// error, named by its block ("[$sel.sql] ...").
//
// A template is checked in the dialect of the resource's "__datasource" when that data source
// is configured; otherwise in every dialect. MariaDB's text modes (NO_BACKSLASH_ESCAPES,
// ANSI_QUOTES) are the server's to set, so each MariaDB template is checked in every mode. A
// template is refused only when it is refused in each of these readings: the session that runs
// it decides, and the engines scan it again as that session reads it.
#pragma once

#include "foundation/core/error.h"
#include "wrapper/super_value.h"

namespace PrjHttpServ {

utils::Error CheckResourceTemplates(const wrapper::SuperValue& res);

}  // namespace PrjHttpServ
