#include "http/dir_listing.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/text/date_helpers.h"
#include "foundation/text/escape.h"
#include "foundation/variant/sprintf.h"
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

// Rows go out in pieces of about this size: a listing of any length holds its entries and one
// piece of its text, not the whole page.
constexpr size_t kListPiece = 16 * 1024;

constexpr char kHtmlParentRow[] =
    "<div class=\"fs-row fs-dirrow\"><div class=\"fs-col-xs50 fs-lable-file\"><a href=\"../\">..</a></div></div>";
constexpr char kJsonParentRow[] = "{\"url\":\"../\", \"type\":0, \"name\":\"..\"}";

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

// Directories first, then files, each group in byte order; names in one directory differ, so
// no order among equals is left to keep.
void Sort(std::vector<FileInfo>& entries) {
  std::sort(entries.begin(), entries.end(), [](const FileInfo& a, const FileInfo& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return a.name < b.name;
  });
}

std::string ModTime(const FileInfo& e) { return utils::DateTimeString2(e.mod_time.In(utils::Zone::Local())); }

void AppendHtmlRow(std::string& out, const FileInfo& e) {
  const std::string shown = e.is_dir ? e.name + "/" : e.name;
  out += e.is_dir ? "<div class=\"fs-row fs-dirrow\">" : "<div class=\"fs-row fs-filerow\">";
  out += "<div class=\"fs-col-xs50 fs-lable-file\"><a href=\"";
  out += EntryReference(shown);
  out += "\">";
  out += HtmlEscape(shown);
  out += "</a></div> ";
  if (!e.is_dir) {
    out += "<div class=\"fs-col-xs20 fs-lable-size\">";
    out += HumanFilesize(e.size);
    out += "</div>";
  }
  out += " ";
  if (!e.is_dir) {
    out += "<div class=\"fs-col-xs20 fs-lable-modtime\">";
    out += ModTime(e);
    out += "</div>";
  }
  out += "</div>";
}

void AppendJsonRow(std::string& out, const FileInfo& e) {
  const std::string shown = e.is_dir ? e.name + "/" : e.name;
  out += "{\"url\":\"";
  out += utils::EscapeJsonStrSimple(EntryReference(shown));
  out += e.is_dir ? "\",\"type\":0, \"name\":\"" : "\",\"type\":1, \"name\":\"";
  out += utils::EscapeJsonStrSimple(HtmlEscape(shown));
  if (e.is_dir) {
    out += "\"}";
    return;
  }
  out += "\",\"szie\":";
  out += std::to_string(e.size);
  out += ", \"modtime\":\"";
  out += utils::EscapeJsonStrSimple(ModTime(e));
  out += "\"}";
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
  Sort(entries);
  const bool json = listtype == kListJson;
  const bool parent = !name.empty() && name != "/";
  std::string piece;
  if (json) {
    w.Header().Set("Content-Type", "application/json; charset=utf-8");
    piece = "[";
    if (parent) piece += kJsonParentRow;
  } else {
    w.Header().Del("Last-Modified");
    w.Header().Set("Content-Type", "text/html; charset=utf-8");
    w.Header().Set("Cache-Control", "no-cache;no-store");
    piece = kHtmlHead;
    if (parent) piece += kHtmlParentRow;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (json) {
      if (parent || i > 0) piece += ',';
      AppendJsonRow(piece, entries[i]);
    } else {
      AppendHtmlRow(piece, entries[i]);
    }
    if (piece.size() >= kListPiece) {
      if (!w.Write(piece)) return;  // the client is gone: the rest is not built
      piece.clear();
    }
  }
  piece += json ? "]" : kHtmlTail;
  w.Write(piece);
}

}  // namespace httpfs
