// The multipart/form-data reader on bodies as clients write them: fields and files, the
// parameters of Content-Disposition, line-end variants, the caps, and malformed bodies.
#include "platform/http/multipart_form.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/http/media_type.h"

namespace {

using namespace platform::http;

std::string Part(const std::string& disposition, const std::string& content, const std::string& extra = "") {
  return "--XyZ\r\nContent-Disposition: " + disposition + "\r\n" + extra + "\r\n" + content + "\r\n";
}
constexpr char kEnd[] = "--XyZ--\r\n";

TEST(ParseMediaType, ReadsTypesAndParameters) {
  struct Case {
    const char* in;
    const char* type;
    const char* param;  // name=value of one parameter to check, or ""
    const char* value;
    const char* error;
  };
  const Case cases[] = {
      {"Multipart/Form-Data; Boundary=abc", "multipart/form-data", "boundary", "abc", ""},
      {"form-data; name=\"a b\"; filename=\"x\\\"y.txt\"", "form-data", "filename", "x\"y.txt", ""},
      {"form-data; filename=\"C:\\dir\\f.txt\"", "form-data", "filename", "C:\\dir\\f.txt", ""},
      {"form-data; filename*=UTF-8''%E4%B8%AD.txt; filename=\"fallback\"", "form-data", "filename", "中.txt", ""},
      {"form-data; name*0=\"ab\"; name*1=\"cd\"", "form-data", "name", "abcd", ""},
      {"text/plain;", "text/plain", "", "", ""},
      {"form-data; name=a; name=a", "form-data", "name", "a", ""},
      {"form-data; name=a; name=b", "", "", "", "mime: duplicate parameter name"},
      {"form-data; name=\"open", "", "", "", "mime: invalid media parameter"},
      {"form-data; =x", "", "", "", "mime: invalid media parameter"},
      {"", "", "", "", "mime: no media type"},
      {"text/", "", "", "", "mime: expected token after slash"},
  };
  for (const Case& c : cases) {
    MediaType m;
    const std::string error = ParseMediaType(c.in, m);
    EXPECT_EQ(error, c.error) << c.in;
    if (!error.empty()) continue;
    EXPECT_EQ(m.type, c.type) << c.in;
    if (*c.param) {
      EXPECT_EQ(m.params[c.param], c.value) << c.in;
    }
  }
}

TEST(MultipartForm, ReadsFieldsAndFilesInOrder) {
  const std::string body = "preamble to ignore\r\n" +
                           Part("form-data; name=\"filename\"", "") +
                           Part("form-data; name=\"upfile\"; filename=\"../../etc/a.txt\"", "line1\r\n--XyZnot\r\n",
                                "Content-Type: text/plain\r\n") +
                           Part("form-data; name=\"note\"", "first") + Part("form-data; name=\"note\"", "second") +
                           Part("attachment; name=\"skipped\"", "x") + Part("form-data; name=\"\"", "y") + kEnd +
                           "epilogue";
  MultipartForm form;
  ASSERT_EQ(ReadMultipartForm(body, "XyZ", {}, form), "");
  ASSERT_EQ(form.Values().size(), 3u);
  ASSERT_NE(form.FirstValue("filename"), nullptr);
  EXPECT_EQ(*form.FirstValue("filename"), "");
  EXPECT_EQ(*form.FirstValue("note"), "first");
  EXPECT_EQ(form.Values()[2].second, "second");
  EXPECT_EQ(form.FirstValue("skipped"), nullptr);
  const FormFile* file = form.FirstFile("upfile");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->filename, "a.txt");  // the client's directories are dropped
  EXPECT_EQ(file->content, "line1\r\n--XyZnot\r\n");
  EXPECT_EQ(file->header.Get("content-type"), "text/plain");
  EXPECT_EQ(form.FirstFile("note"), nullptr);
}

TEST(MultipartForm, AcceptsBareLineFeedsAndEmptyParts) {
  const std::string body =
      "--b\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\n\n\x01\x02\n--b\n\n\nno header\n--b--";
  MultipartForm form;
  ASSERT_EQ(ReadMultipartForm(body, "b", {}, form), "");
  ASSERT_NE(form.FirstFile("f"), nullptr);
  EXPECT_EQ(form.FirstFile("f")->content, "\x01\x02");
  EXPECT_EQ(ReadMultipartForm("--b--\r\n", "b", {}, form), "");
  EXPECT_TRUE(form.Files().empty());
}

TEST(MultipartForm, RefusesMalformedBodies) {
  struct Case {
    std::string body;
    const char* error;
  };
  const Case cases[] = {
      {"no boundary at all", "multipart: NextPart: EOF"},
      {"--XyZx\r\n", "multipart: NextPart: EOF"},
      {"--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\nnever closed", "unexpected EOF"},
      {"--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\nends in\r\n--XyZ", "unexpected EOF"},
      {"--XyZ\r\nContent-Disposition: form-data; name=a", "unexpected EOF"},
      {"--XyZ\r\nno colon here\r\n\r\nx\r\n--XyZ--", "malformed MIME header line: no colon here"},
      {"--XyZ\r\nContent-Disposition: form-data; name=\"a\r\n\r\nx\r\n--XyZ--", "mime: invalid media parameter"},
  };
  for (const Case& c : cases) {
    MultipartForm form;
    EXPECT_EQ(ReadMultipartForm(c.body, "XyZ", {}, form), c.error) << c.body;
    EXPECT_TRUE(form.Values().empty() && form.Files().empty());
  }
}

TEST(MultipartForm, KeepsItsCaps) {
  const std::string two = Part("form-data; name=\"a\"", "12345") + Part("form-data; name=\"b\"", "678") + kEnd;
  struct Case {
    MultipartLimits limits;
    bool ok;
  };
  MultipartLimits parts, part_bytes, total, header;
  parts.max_parts = 1;
  part_bytes.max_part_bytes = 4;
  total.max_total_bytes = 7;
  header.max_header_bytes = 40;
  MultipartLimits fits;
  fits.max_parts = 2;
  fits.max_part_bytes = 5;
  fits.max_total_bytes = 8;
  fits.max_header_bytes = 60;
  const Case cases[] = {{parts, false}, {part_bytes, false}, {total, false}, {header, false}, {fits, true}};
  for (const Case& c : cases) {
    MultipartForm form;
    const std::string error = ReadMultipartForm(two, "XyZ", c.limits, form);
    EXPECT_EQ(error, c.ok ? "" : "multipart: message too large");
    EXPECT_EQ(form.Values().size(), c.ok ? 2u : 0u);
  }
}

TEST(ParseMultipartForm, WantsAMultipartContentTypeWithBoundary) {
  Request r;
  r.body = Part("form-data; name=\"a\"", "1") + kEnd;
  MultipartForm form;
  EXPECT_EQ(ParseMultipartForm(r, {}, form), "request Content-Type isn't multipart/form-data");
  r.headers.Set("Content-Type", "application/json");
  EXPECT_EQ(ParseMultipartForm(r, {}, form), "request Content-Type isn't multipart/form-data");
  r.headers.Set("Content-Type", "multipart/form-data");
  EXPECT_EQ(ParseMultipartForm(r, {}, form), "no multipart boundary param in Content-Type");
  r.headers.Set("Content-Type", "multipart/form-data; boundary=\"XyZ\"");
  ASSERT_EQ(ParseMultipartForm(r, {}, form), "");
  EXPECT_EQ(*form.FirstValue("a"), "1");
}

}  // namespace
