// httpfs: the listing of a directory that has no index page, as an HTML page or a JSON array.
//
// Entries: directories first, then files, each group in byte order of the names. A directory
// whose cleaned name is neither "" nor "/" gets a parent entry "../" (shown "..") first. An
// entry's reference is its name ("/" appended for a directory) escaped as a relative URL path
// (a first element holding ":" gets "./" in front, so it cannot read as a scheme); its shown
// name is the same name with & < > " ' written as HTML character references. Times are local,
// "2006-01-02 15:04:05".
//
// HTML: "text/html; charset=utf-8", "Cache-Control: no-cache;no-store", no Last-Modified; a
// head with no-cache meta elements, a viewport and the fs-row / fs-col-xs20 / fs-col-xs50
// style, then one div row per entry (class "fs-row fs-dirrow" or "fs-row fs-filerow") with the
// link cell and, except for the parent, the size and time cells (empty for directories).
// JSON: "application/json; charset=utf-8", an array of {"url","type","name"} for the parent and
// directories (type 0) and {"url","type","name","szie","modtime"} for files (type 1); the
// member "szie" is spelled so on purpose, readers rely on it. Texts are JSON-escaped.
//
// The text goes out in pieces as it is made, so a listing holds the directory's entries and one
// piece of text whatever its length, and stops being made when the client is gone.
//
// A directory that cannot be read and yields no entry answers 500 "Error reading directory"
// (the failure goes to standard error as "http: error reading directory: <error>"); entries
// read before a failure are listed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/response_writer.h"
#include "http/http_file_system.h"

namespace httpfs {

inline constexpr int kListHtml = 0;
inline constexpr int kListJson = 1;

void DirList(platform::http::ResponseWriter& w, File& dir, std::string_view name, int listtype);

// "%.2f TB ", "%.2f GB ", "%.2f MB ", "%.2f KB " for the first unit whose quotient exceeds 1
// (with a trailing blank), else "%d B".
std::string HumanFilesize(int64_t size);

// name as a relative URL path reference (see above).
std::string EntryReference(std::string_view name);

}  // namespace httpfs
