#include "http/dir_listing.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/date_helpers.h"
#include "foundation/escape.h"
#include "foundation/sprintf.h"
#include "platform/http/error_reply.h"
#include "platform/http/url.h"

namespace httpfs {
namespace {

using platform::http::ResponseWriter;

constexpr char kHtmlHead[] =
    "<head>\n"
    "<meta http-equiv=\"pragma\" content=\"no-cache\">\n"
    "<meta http-equiv=\"cache-control\" content=\"no-cache\">\n"
    "<meta http-equiv=\"expires\" content=\"0\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, maximum-scale=1.0, "
    "minimum-scale=1.0, user-scalable=no\">\n"
    "<style>.fs-row{width:100%;} .fs-col-xs20{display:inline-block;width:20%;} "
    ".fs-col-xs50{display:inline-block;width:50%;}</style>\n"
    "</head>\n"
    "<body><pre>\n";
constexpr char kHtmlTail[] = "</pre></body>\n";

// One row of a listing; the parent entry has no size and time.
struct Row {
  std::string url;
  std::string name;  // HTML-escaped
  bool is_dir = false;
  bool parent = false;
  int64_t size = 0;
  std::string modtime;
};

std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::vector<Row> Rows(std::vector<FileInfo> entries, std::string_view name) {
  std::stable_sort(entries.begin(), entries.end(), [](const FileInfo& a, const FileInfo& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return a.name < b.name;
  });
  std::vector<Row> rows;
  rows.reserve(entries.size() + 1);
  if (!name.empty() && name != "/") rows.push_back({"../", "..", true, true, 0, {}});
  for (const FileInfo& e : entries) {
    const std::string shown = e.is_dir ? e.name + "/" : e.name;
    rows.push_back({EntryReference(shown), HtmlEscape(shown), e.is_dir, false, e.size,
                    utils::DateTimeString2(e.mod_time.In(utils::Zone::Local()))});
  }
  return rows;
}

std::string HtmlRow(const Row& row) {
  std::string out = row.is_dir ? "<div class=\"fs-row fs-dirrow\">" : "<div class=\"fs-row fs-filerow\">";
  out += "<div class=\"fs-col-xs50 fs-lable-file\"><a href=\"" + row.url + "\">" + row.name + "</a></div>";
  if (!row.parent) {
    const std::string size =
        row.is_dir ? "" : "<div class=\"fs-col-xs20 fs-lable-size\">" + HumanFilesize(row.size) + "</div>";
    const std::string time = row.is_dir ? "" : "<div class=\"fs-col-xs20 fs-lable-modtime\">" + row.modtime + "</div>";
    out += " " + size + " " + time;
  }
  return out + "</div>";
}

std::string JsonRow(const Row& row) {
  const std::string url = "\"" + utils::EscapeJsonStrSimple(row.url) + "\"";
  const std::string name = "\"" + utils::EscapeJsonStrSimple(row.name) + "\"";
  if (row.parent) return "{\"url\":" + url + ", \"type\":0, \"name\":" + name + "}";
  if (row.is_dir) return "{\"url\":" + url + ",\"type\":0, \"name\":" + name + "}";
  return "{\"url\":" + url + ",\"type\":1, \"name\":" + name + ",\"szie\":" + std::to_string(row.size) +
         ", \"modtime\":\"" + utils::EscapeJsonStrSimple(row.modtime) + "\"}";
}

}  // namespace

std::string EntryReference(std::string_view name) {
  const std::string_view first = name.substr(0, name.find('/'));
  const std::string escaped = platform::http::PathEscape(name);
  return first.find(':') != std::string_view::npos ? "./" + escaped : escaped;
}

std::string HumanFilesize(int64_t size) {
  const double s = static_cast<double>(size);
  static constexpr struct {
    double unit;
    const char* format;
  } kUnits[] = {{1024.0 * 1024 * 1024 * 1024, "%.2f TB "},
                {1024.0 * 1024 * 1024, "%.2f GB "},
                {1024.0 * 1024, "%.2f MB "},
                {1024.0, "%.2f KB "}};
  for (const auto& u : kUnits) {
    if (s / u.unit > 1) return utils::Sprintf(u.format, s / u.unit);
  }
  return utils::Sprintf("%d B", size);
}

void DirList(ResponseWriter& w, File& dir, std::string_view name, int listtype) {
  std::vector<FileInfo> entries;
  if (const FsError err = dir.ReadDir(entries); err && entries.empty()) {
    std::fprintf(stderr, "http: error reading directory: %s\n", err.text.c_str());
    platform::http::Error(w, "Error reading directory", 500);
    return;
  }
  const std::vector<Row> rows = Rows(std::move(entries), name);
  std::string body;
  if (listtype == kListJson) {
    w.Header().Set("Content-Type", "application/json; charset=utf-8");
    body = "[";
    for (size_t i = 0; i < rows.size(); ++i) body += (i == 0 ? "" : ",") + JsonRow(rows[i]);
    body += "]";
  } else {
    w.Header().Del("Last-Modified");
    w.Header().Set("Content-Type", "text/html; charset=utf-8");
    w.Header().Set("Cache-Control", "no-cache;no-store");
    body = kHtmlHead;
    for (const Row& row : rows) body += HtmlRow(row);
    body += kHtmlTail;
  }
  w.Write(body);
}

}  // namespace httpfs
