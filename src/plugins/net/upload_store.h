// The upload request of both upload plug-ins: a multipart form whose file (part "upfile", else
// "file") is stored below a root, answered with {"filename": <name stored, relative to the
// root>}. The form is read as it arrives: its file is written to a temporary file (unnamed
// where the file system allows, else ".upload-*.part") in the root's directory as its bytes come, and moved to its target in one step when
// the whole form has been read; any failure removes it, so a target is never left half
// written and an upload of any size needs no more memory than a small one. Only the fields it
// uses are held ("filename", "copyfile"; 64 KiB each at most, within max_size), other parts are
// read past. Every failure is a plain-text reply with status 503, and a warning under the
// plug-in's id "上传文件失败(<peer>):<reply text>":
//   "未配置root, 不存储任何文件"          no root is configured: nothing is stored, the body is
//                                       not read (never the host's working directory)
//   "解析MultiPartForm出现异常:<error>"   the body is no form, exceeds the reader's caps, breaks
//                                       off, or its file cannot be received
//   "没有指定上传文件(upfile)参数"        the form holds no file
//   "存储文件异常:<error>"               the file cannot be written, or the write gate
//                                       (foundation/files/write_gate.h) refuses its target: no
//                                       upload lands on a file the host loads or keeps, through
//                                       a link, a hard link or a root that leads there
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
// empty, else the form field "existsflag" when not empty, a text that is no number counting as
// 0, else the default flag) is 0: the first free
// name "<base>.<n><ext>" is taken then. Missing directories are made, the root's own included.
// No symbolic link below the root is ever written through: a link where the name leads is
// refused ("存储文件异常:..."). With copy_field, a non-empty form field "copyfile" names a second
// target (expanded and made safe alike) that is replaced by a copy of the stored file; a copy
// that fails or is refused fails the reply ("存储文件异常:copyfile[<name>]: <error> (stored as
// <stored name>)"), the stored file staying where it is.
#pragma once

#include <cstdint>
#include <string>

#include "platform/http/request.h"
#include "platform/http/response_writer.h"

namespace plugins {

struct UploadSettings {
  std::string root;
  int64_t max_size = 10485760;  // the most the form's kept fields may hold in memory
  int def_existsflag = 1;
  bool expand_names = false;    // placeholders in names
  bool copy_field = false;      // the form field "copyfile"
  std::string log_type;         // the log type of its failures: the plug-in's id
};

inline constexpr char kNoRootNote[] = "未配置root, 不存储任何文件";
inline constexpr char kMissingRootNote[] = "目录不存在, 上传时创建";

// What an operator should know of a root: kNoRootNote without one, the write gate's refusal of
// its directory, "root:[<root>], " kMissingRootNote when its directory does not exist yet; ""
// when it is ready.
std::string RootNote(const std::string& root);
// RootNote as a warning under log_type at configuration, "pattern:[<route>], <note>".
void LogRootNote(const std::string& log_type, const std::string& pattern, const std::string& root);

void ServeUpload(platform::http::ResponseWriter& w, platform::http::Request& r, const UploadSettings& s);

// Removes the temporary files (".upload-*.part") that earlier runs of the host left in the
// directory where uploads to root are received (a run killed in the middle of an upload);
// those of this run stay. Returns how many were removed.
int RemoveStaleUploads(const std::string& root);

}  // namespace plugins
