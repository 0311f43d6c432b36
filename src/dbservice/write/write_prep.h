// Preparing records for the write engines: removing ignored fields, adding default values and
// testing key values. A field list is split at ";" when it holds one, else at ","; ignored
// fields are matched as the database matches column names (dbutils::NameListHolds).
#pragma once

#include <string_view>

#include "db/rec_update_upbuilder.h"
#include "dbservice/res/res_param_value.h"
#include "wrapper/super_value.h"

namespace PrjHttpServ {

// Defaults of a write block ("insert" or "update" member): a text has its markers filled with
// plain values (getter, then built-ins), any other value is used as it is.
utils::Variant DefaultValue(const wrapper::SuperValue& def, const ParamValueGetter& get);

// On a record: removes the listed fields, also from its "__insert" / "__update" objects, whose
// members the record mapper writes as columns too; sets each default (only where the record lacks the
// field unless replace is set).
void RemoveListedFields(wrapper::SuperValue& rec, std::string_view list);
void ApplyDefaults(wrapper::SuperValue& rec, const wrapper::SuperValue& defaults, bool replace,
                   const ParamValueGetter& get);
// Whether a key field of the list is missing or has an empty text in the record.
bool MissingKeyValue(const wrapper::SuperValue& rec, std::string_view keyfields);
// The same for the fields the list names (empty pieces, which name no column, pass): a record
// that may be updated by its keys needs all of them before any statement runs.
bool LacksNamedKeyValue(const wrapper::SuperValue& rec, std::string_view keyfields);

// The same on a statement builder that already holds a record's column values.
void RemoveListedFields(dbutils::RecUpdateUpbuilder& b, std::string_view list);
void ApplyDefaults(dbutils::RecUpdateUpbuilder& b, const wrapper::SuperValue& defaults,
                   const ParamValueGetter& get);
bool MissingKeyValue(const dbutils::RecUpdateUpbuilder& b, std::string_view keyfields);

}  // namespace PrjHttpServ
