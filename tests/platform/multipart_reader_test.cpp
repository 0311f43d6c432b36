// The streaming multipart/form-data reader on bodies as clients write them: fields and files,
// the parameters of Content-Disposition, line-end variants, the caps, and malformed bodies. Every
// body is also fed in pieces of one and of seven bytes, so that a boundary, a header block or a
// line end split across reads is found all the same.
#include "platform/http/multipart_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/http/media_type.h"

namespace {

using namespace platform::http;

std::string Part(const std::string& disposition, const std::string& content, const std::string& extra = "") {
  return "--XyZ\r\nContent-Disposition: " + disposition + "\r\n" + extra + "\r\n" + content + "\r\n";
}
constexpr char kEnd[] = "--XyZ--\r\n";

struct ReadPart {
  FormPart part;
  std::string content;
};

// Every part of body with its content, or the first error.
std::string ReadAll(const std::string& body, const std::string& boundary, const MultipartLimits& limits,
                    size_t step, std::vector<ReadPart>& out) {
  out.clear();
  const auto source = NewMemoryBody(body, step);
  MultipartReader reader(*source, boundary, limits);
  for (;;) {
    ReadPart p;
    bool have = false;
    if (const platform::os::Error err = reader.NextPart(p.part, have)) return err.Text();
    if (!have) return {};
    char buf[5];  // small reads, so that content also comes in pieces
    for (;;) {
      platform::os::Error err;
      const size_t n = reader.ReadContent(buf, sizeof buf, err);
      if (err) return err.Text();
      if (n == 0) break;
      p.content.append(buf, n);
    }
    out.push_back(std::move(p));
  }
}

constexpr size_t kSteps[] = {1, 7, 1 << 20};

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
      {"form-data; *=x", "", "", "", "mime: invalid media parameter"},
      {"form-data; *0*=utf-8''a; name=b", "", "", "", "mime: invalid media parameter"},
      {"", "", "", "", "mime: no media type"},
      {"text/", "", "", "", "mime: expected token after slash"},
  };
  for (const Case& c : cases) {
    MediaType m;
    const platform::os::Error error = ParseMediaType(c.in, m);
    EXPECT_EQ(error.Text(), c.error) << c.in;
    if (error) {
      EXPECT_TRUE(error.Is(platform::os::ErrorKind::kInvalidInput)) << c.in;
      continue;
    }
    EXPECT_EQ(m.type, c.type) << c.in;
    if (*c.param) {
      EXPECT_EQ(m.params[c.param], c.value) << c.in;
    }
  }
}

TEST(MultipartReader, ReadsFieldsAndFilesInOrder) {
  const std::string body = "preamble to ignore\r\n" +
                           Part("form-data; name=\"filename\"", "") +
                           Part("form-data; name=\"upfile\"; filename=\"../../etc/a.txt\"", "line1\r\n--XyZnot\r\n",
                                "Content-Type: text/plain\r\n") +
                           Part("form-data; name=\"note\"", "first") + Part("form-data; name=\"note\"", "second") +
                           Part("attachment; name=\"skipped\"", "x") + Part("form-data; name=\"\"", "y") + kEnd +
                           "epilogue";
  for (const size_t step : kSteps) {
    std::vector<ReadPart> parts;
    ASSERT_EQ(ReadAll(body, "XyZ", {}, step, parts), "") << step;
    ASSERT_EQ(parts.size(), 6u) << step;
    EXPECT_TRUE(parts[0].part.IsField());
    EXPECT_EQ(parts[0].part.name, "filename");
    EXPECT_EQ(parts[0].content, "");
    const FormPart& file = parts[1].part;
    EXPECT_TRUE(file.IsFile());
    EXPECT_EQ(file.name, "upfile");
    EXPECT_EQ(file.filename, "a.txt");  // the client's directories are dropped
    EXPECT_EQ(parts[1].content, "line1\r\n--XyZnot\r\n") << step;
    EXPECT_EQ(file.header.Get("content-type"), "text/plain");
    EXPECT_EQ(parts[2].content, "first");
    EXPECT_EQ(parts[3].content, "second");
    // Parts that are no named form-data come through unnamed, for the caller to skip.
    EXPECT_TRUE(parts[4].part.name.empty() && !parts[4].part.IsField() && !parts[4].part.IsFile());
    EXPECT_TRUE(parts[5].part.name.empty());
  }
}

TEST(MultipartReader, AcceptsBareLineFeedsAndEmptyParts) {
  const std::string body =
      "--b\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\n\n\x01\x02\n--b\n\n\nno header\n--b--";
  for (const size_t step : kSteps) {
    std::vector<ReadPart> parts;
    ASSERT_EQ(ReadAll(body, "b", {}, step, parts), "");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].content, "\x01\x02");
    EXPECT_EQ(parts[1].content, "\nno header");
    EXPECT_EQ(ReadAll("--b--\r\n", "b", {}, step, parts), "");
    EXPECT_TRUE(parts.empty());
  }
}

TEST(MultipartReader, SkipsUnreadContentAndLongPreambleLines) {
  // A part left unread is read past; a preamble line far longer than any boundary line is
  // dropped as it goes.
  const std::string big(100000, 'z');
  const std::string body = std::string(70000, 'p') + "\r\n" + Part("form-data; name=\"a\"", big) +
                           Part("form-data; name=\"b\"", "2") + kEnd;
  const auto source = NewMemoryBody(body, 4096);
  MultipartReader reader(*source, "XyZ");
  FormPart part;
  bool have = false;
  ASSERT_TRUE(reader.NextPart(part, have).Ok());
  ASSERT_TRUE(have);
  EXPECT_EQ(part.name, "a");
  ASSERT_TRUE(reader.NextPart(part, have).Ok());
  ASSERT_TRUE(have);
  EXPECT_EQ(part.name, "b");
  char buf[8];
  platform::os::Error err;
  EXPECT_EQ(reader.ReadContent(buf, sizeof buf, err), 1u);
  EXPECT_EQ(buf[0], '2');
  ASSERT_TRUE(reader.NextPart(part, have).Ok());
  EXPECT_FALSE(have);
}

TEST(MultipartReader, RefusesMalformedBodies) {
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
    for (const size_t step : kSteps) {
      std::vector<ReadPart> parts;
      EXPECT_EQ(ReadAll(c.body, "XyZ", {}, step, parts), c.error) << c.body << " step " << step;
    }
  }
}

TEST(MultipartReader, KeepsItsCaps) {
  const std::string two = Part("form-data; name=\"a\"", "12345") + Part("form-data; name=\"b\"", "678") + kEnd;
  MultipartLimits parts, header, fits;
  parts.max_parts = 1;
  header.max_header_bytes = 40;
  fits.max_parts = 2;
  fits.max_header_bytes = 60;
  const std::pair<MultipartLimits, bool> cases[] = {{parts, false}, {header, false}, {fits, true}};
  for (const auto& [limits, ok] : cases) {
    for (const size_t step : kSteps) {
      std::vector<ReadPart> read;
      EXPECT_EQ(ReadAll(two, "XyZ", limits, step, read), ok ? "" : "multipart: message too large");
    }
  }
  // A header block that never ends is refused once it passes the cap, not held.
  const std::string endless = "--XyZ\r\nX-Long: " + std::string(1 << 20, 'h');
  std::vector<ReadPart> read;
  EXPECT_EQ(ReadAll(endless, "XyZ", {}, 4096, read), "multipart: message too large");
}

TEST(MultipartBoundary, WantsAMultipartContentTypeWithBoundary) {
  Request r;
  std::string boundary;
  EXPECT_EQ(MultipartBoundary(r, boundary).Text(), "request Content-Type isn't multipart/form-data");
  r.headers.Set("Content-Type", "application/json");
  EXPECT_EQ(MultipartBoundary(r, boundary).Text(), "request Content-Type isn't multipart/form-data");
  r.headers.Set("Content-Type", "multipart/form-data");
  EXPECT_TRUE(MultipartBoundary(r, boundary).Is(platform::os::ErrorKind::kInvalidInput));
  EXPECT_EQ(MultipartBoundary(r, boundary).Text(), "no multipart boundary param in Content-Type");
  r.headers.Set("Content-Type", "multipart/form-data; boundary=\"XyZ\"");
  ASSERT_TRUE(MultipartBoundary(r, boundary).Ok());
  EXPECT_EQ(boundary, "XyZ");
}

}  // namespace
