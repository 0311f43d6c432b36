// The upload request of both upload plug-ins: a multipart form whose file (part "upfile", else
// "file") is stored below a root, answered with {"filename": <name stored, relative to the
// root>}. Every failure is a plain-text reply with status 503:
//   "解析MultiPartForm出现异常:<error>"   the body is no form, or exceeds the parser's caps
//   "没有指定上传文件(upfile)参数"        the form holds no file
//   "存储文件异常:<error>"               the file cannot be written
//
// The name: the query value "filename" when not empty; else, when the form has a field
// "filename", its first value, or 24 random hexadecimal digits and ".tmp" when that is empty;
// else the name the client sent with the file. With expand_names, the application placeholders
// and date patterns are expanded in it. It is then made safe: cleaned as a path rooted at "/"
// (no "." or ".." survives, so it cannot climb above the root) without that leading "/", and
// every element has "/" "\" and control characters replaced by "_" (a text of dots only too).
// The target is the root text followed directly by the name (a root meant as a directory ends
// in "/"; "up" and "x" give "upx").
//
// An existing target is replaced, unless the exists flag (the query value "existsflag" when not
// empty, a text that is no number counting as 0, else the default flag) is 0: the first free
// name "<base>.<n><ext>" is taken then. Missing directories are made. No symbolic link below
// the root is ever written through: a link where the name leads is refused ("存储文件异常:...").
// With copy_field, a non-empty form field "copyfile" names a second target (expanded and made
// safe alike) that is replaced by a copy of the stored file; its failures are not reported.
#pragma once

#include <cstdint>
#include <string>

#include "platform/http/request.h"
#include "platform/http/response_writer.h"

namespace plugins {

struct UploadSettings {
  std::string root;
  int64_t max_size = 10485760;  // the most the form may hold in memory (all parts together)
  int def_existsflag = 1;
  bool expand_names = false;    // placeholders in names
  bool copy_field = false;      // the form field "copyfile"
};

void ServeUpload(platform::http::ResponseWriter& w, const platform::http::Request& r, const UploadSettings& s);

}  // namespace plugins
