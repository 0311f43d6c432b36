// Filling the fixed page templates of the status pages with data.
//
// A template is fixed text with markers "{{name}}" that stand inside <script> code. Data only
// ever enters a page as a double-quoted script string literal (ScriptStringLiteral), never as
// markup, so no data text can end the literal, the script element or the page: the page's
// scripts read the values and show them as text.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace PrjHttpUtils {

// text as a JavaScript string literal in double quotes that may stand anywhere inside a script
// element: the backslash and every character that can end a literal, a script element, a
// comment or an attribute (" ' ` < > & / + =), every control character and U+2028 / U+2029 are
// escaped; other characters stay in UTF-8, and bytes that are not UTF-8 become U+FFFD.
std::string ScriptStringLiteral(std::string_view text);

using TemplateItem = std::pair<std::string_view, std::string_view>;

// templ with each marker "{{name}}" replaced by ScriptStringLiteral of the item of that name,
// in one pass (inserted text is not scanned). A marker without an item, or "{{" without "}}",
// is a programming error: it throws utils::Panic naming the marker.
std::string FillTemplate(std::string_view templ, std::span<const TemplateItem> items);

}  // namespace PrjHttpUtils
