// PrjHttpUtils status pages: a table of rows or a two-column record, rendered from the fixed
// templates of table_page_templates.h. The data arrives as JSON text and is placed into the
// page only as script string literals; the browser builds the cells and shows every value as
// text. Invalid JSON is not detected here: the page then shows no table.
//
// Each function writes the whole page in one write and sets "Content-Type: text/html;
// charset=utf-8" unless the caller set a content type before.
#pragma once

#include <string_view>

#include "platform/http/response_writer.h"
#include "wrapper/super_value.h"

namespace PrjHttpUtils {

// The table page: conf_title the caption map (no captions when it is 2 characters or fewer:
// the header then comes from the first row's keys), conf_rows the rows.
void JSON2Table(platform::http::ResponseWriter& w, std::string_view caption_map, std::string_view rows);

// As JSON2Table with per-column rules from columns (an array of objects with "id" and an
// optional "width"): "td.title-<id>{max-width:<width>;min-width:<width>;}". The caption map is
// used only when longer than 10 bytes. Ids are letters, digits, "-" and "_", widths letters,
// digits, ".", "%" and "-": a column whose id holds anything else gets no rule, and a width
// that does is left out of its rule.
void JSON2TableEx(platform::http::ResponseWriter& w, std::string_view caption_map, std::string_view rows,
                  const wrapper::SuperValue& columns);

// The record page: one line per member of the record object, captioned by the caption map's
// non-empty text for the member's key, else by the key.
void JSON2TableRec(platform::http::ResponseWriter& w, std::string_view caption_map, std::string_view record);

}  // namespace PrjHttpUtils
