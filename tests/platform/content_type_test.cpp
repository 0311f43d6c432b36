// Content types of served files: the extension table, sniffing of the first bytes, and the HTTP
// dates of Last-Modified and the conditional request headers.
#include <gtest/gtest.h>

#include <string>

#include "platform/http/http_date.h"
#include "platform/http/mime_sniff.h"
#include "platform/http/mime_types.h"

namespace {

using namespace platform::http;
using namespace std::string_literals;

TEST(TypeByExtension, FindsTypesWithoutRegardToCase) {
  EXPECT_EQ(TypeByExtension(".html"), "text/html; charset=utf-8");
  EXPECT_EQ(TypeByExtension(".JPG"), "image/jpeg");
  EXPECT_EQ(TypeByExtension(".json"), "application/json");
  EXPECT_EQ(TypeByExtension(".nosuch"), "");
  EXPECT_EQ(TypeByExtension(""), "");
}

TEST(FileExtension, TakesTheLastDotOfTheLastElement) {
  EXPECT_EQ(FileExtension("a/b.tar.gz"), ".gz");
  EXPECT_EQ(FileExtension("dir.d/file"), "");
  EXPECT_EQ(FileExtension(".bashrc"), ".bashrc");
  EXPECT_EQ(FileExtension("noext"), "");
}

TEST(DetectContentType, FollowsTheSniffingOrder) {
  struct Case {
    std::string data;
    const char* want;
  };
  const Case cases[] = {
      {"", "text/plain; charset=utf-8"},
      {"  \r\n<!doctype html><p>x", "text/html; charset=utf-8"},
      {"<HtMl>", "text/html; charset=utf-8"},
      {"<b x>", "text/html; charset=utf-8"},
      {"<br/>", "text/plain; charset=utf-8"},  // a tag must end in a blank or ">"
      {"<!-- c -->", "text/html; charset=utf-8"},
      {"\n<?xml version='1.0'?>", "text/xml; charset=utf-8"},
      {"%PDF-1.4\n\x01\x02", "application/pdf"},
      {"%!PS-Adobe-3.0", "application/postscript"},
      {"\xFE\xFF\x00h"s, "text/plain; charset=utf-16be"},
      {"\xEF\xBB\xBFtext", "text/plain; charset=utf-8"},
      {"GIF89a\x01\x00", "image/gif"},
      {"\x89PNG\r\n\x1A\n\x00\x00"s, "image/png"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"RIFF\x10\x00\x00\x00WAVEfmt "s, "audio/wave"},
      {"ID3\x03", "audio/mpeg"},
      {"\x00\x00\x00\x18" "ftypmp42\x00\x00\x00\x00isommp42"s, "video/mp4"},
      {"\x00\x00\x00\x14" "ftypqt  \x00\x00\x00\x00qt  "s, "application/octet-stream"},
      {"\x1A\x45\xDF\xA3", "video/webm"},
      {"wOF2\x00\x01", "font/woff2"},
      {"\x1F\x8B\x08\x00", "application/x-gzip"},
      {"PK\x03\x04", "application/zip"},
      {"\x00" "asm\x01\x00\x00\x00"s, "application/wasm"},
      {"plain text\twith tabs\n", "text/plain; charset=utf-8"},
      {"bin\x00" "ary"s, "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectContentType(c.data), c.want) << c.data;
}

TEST(DetectContentType, LooksAtTheFirst512BytesOnly) {
  EXPECT_EQ(DetectContentType(std::string(512, 'a') + '\x01'), "text/plain; charset=utf-8");
  EXPECT_EQ(DetectContentType(std::string(511, 'a') + '\x01'), "application/octet-stream");
}

TEST(HttpDate, FormatsAndReadsTheThreeForms) {
  EXPECT_EQ(FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(FormatHttpDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
  EXPECT_EQ(ParseHttpDate("Sun Nov  6 08:49:37 1994"), 784111777);
  EXPECT_EQ(ParseHttpDate("Thursday, 01-Jan-15 00:00:00 GMT"), 1420070400);
  for (const char* bad : {"", "yesterday", "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 31 Nov 1994 08:49:37 GMT",
                          "Sun, 06 Nov 1994 24:00:00 GMT", "Sun, 06 Nov 1994 08:49:37 GMT x"}) {
    EXPECT_FALSE(ParseHttpDate(bad).has_value()) << bad;
  }
}

}  // namespace
