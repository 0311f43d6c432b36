// plgbase: the report templates of the channels: JSON text with placeholders, from which each
// status or report record is built.
//
//   ExpandReportTemplate   the file-name placeholders ("$appuuid$", "$yyyy$", "#mm#" ...), then
//                          "$plugid$" (the owner's GetPlugID; "" without an owner or when it
//                          lacks IPlugin_GetPlugID) and "$now$" (local time, 2006-01-02 15:04:05)
//   CreateReportJSON       the expanded template parsed as JSON; a new empty object when the
//                          template is empty or does not parse
//   ExpandTemplateFactoryVars  names between "$$" marks filled from the factory variables
//
// Every value is put into the template escaped for a JSON string (quotes, backslashes and
// control characters), so that an id or a path holding such characters cannot break the record
// or add members to it. Placeholders without a value stay as written.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "foundation/core/object.h"
#include "wrapper/super_value.h"

namespace plgbase {

// Adds the members of a record; the second form answers false to send nothing.
using ReportFillFunc = std::function<void(wrapper::SuperValue& record)>;
using ReportFillBoolFunc = std::function<bool(wrapper::SuperValue& record)>;

std::string ExpandReportTemplate(std::string_view templ, const utils::ObjectRef& owner);
wrapper::SuperValue CreateReportJSON(std::string_view templ, const utils::ObjectRef& owner);
std::string ExpandTemplateFactoryVars(std::string_view templ);

}  // namespace plgbase
