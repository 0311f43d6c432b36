#include "foundation/files/buf_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace utils;

struct Lines {
  std::vector<std::string> lines;
  int64_t count = 0;
  Error err;
};

// ReadPerLine over reader; fn accepts every line but stop_at.
Lines ReadAll(Reader& reader, const std::string& stop_at = "\x01") {
  Lines out;
  auto [n, err] = ReadPerLine(reader, [&](int64_t index, std::span<const uint8_t> line) {
    EXPECT_EQ(index, static_cast<int64_t>(out.lines.size()));
    out.lines.emplace_back(line.begin(), line.end());
    return out.lines.back() != stop_at;
  });
  out.count = n;
  out.err = err;
  return out;
}

TEST(ReadPerLine, SplitsLines) {
  const std::string x4095(4095, 'x'), y10000(10000, 'y');
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"LF", "a\nb\nc\n", {"a", "b", "c"}},
      {"CRLF and a last line without end", "a\r\nb\r\nc", {"a", "b", "c"}},
      {"empty lines", "\n\r\n\n", {"", "", ""}},
      {"lone CR stays", "a\rb\n", {"a\rb"}},
      {"nothing", "", {}},
      // A line longer than the 4096-byte buffer comes in pieces of at most that size.
      {"long line", y10000 + "\nz", {std::string(4096, 'y'), std::string(4096, 'y'), std::string(1808, 'y'), "z"}},
      // A CR at the end of a full buffer is held back so that CR LF stays whole.
      {"CRLF across the buffer end", x4095 + "\r\nq", {x4095, "", "q"}},
  };
  for (const Case& c : cases) {
    StringReader reader(c.text);
    Lines got = ReadAll(reader);
    EXPECT_EQ(got.lines, c.lines) << c.name;
    EXPECT_EQ(got.count, static_cast<int64_t>(c.lines.size())) << c.name;
    EXPECT_TRUE(got.err.Ok()) << c.name;
  }
}

TEST(ReadPerLine, StopsWhenFnRefuses) {
  StringReader reader("a\nb\nc\n");
  Lines got = ReadAll(reader, "b");
  EXPECT_EQ(got.lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(got.count, 1);
  EXPECT_TRUE(got.err.Ok());
}

// Gives its text in one piece, then fails.
class FailingReader : public Reader {
 public:
  FailingReader(std::string text, Error err) : text_(std::move(text)), err_(std::move(err)) {}
  Result<size_t> Read(std::span<uint8_t> dst) override {
    if (done_) return {0, err_};
    done_ = true;
    std::copy(text_.begin(), text_.end(), dst.begin());
    return {text_.size(), Error()};
  }

 private:
  std::string text_;
  Error err_;
  bool done_ = false;
};

TEST(ReadPerLine, AReadErrorIsReturnedAfterTheLinesBeforeIt) {
  const Error broken = Error::New("broken pipe");
  FailingReader reader("a\nb", broken);
  Lines got = ReadAll(reader);
  EXPECT_EQ(got.lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(got.count, 2);
  EXPECT_EQ(got.err, broken);
}

TEST(ReadPerLine, UsesABufferedReaderOfAtLeast4096BytesDirectly) {
  StringReader big_src(std::string(10000, 'y'));
  BufReader big(big_src, 8192);
  Lines got = ReadAll(big);
  ASSERT_EQ(got.lines.size(), 2u);
  EXPECT_EQ(got.lines[0].size(), 8192u);

  StringReader small_src(std::string(10000, 'y'));
  BufReader small(small_src, 16);  // too small: read through a 4096-byte buffer of its own
  got = ReadAll(small);
  ASSERT_EQ(got.lines.size(), 3u);
  EXPECT_EQ(got.lines[0].size(), 4096u);
}

TEST(BufReader, ReadMixesWithLines) {
  StringReader src("head\nrest of it");
  BufReader br(src, 16);
  BufReader::Line line = br.ReadLine();
  EXPECT_EQ(std::string(line.bytes.begin(), line.bytes.end()), "head");
  std::vector<uint8_t> buf(64);
  std::string rest;
  for (;;) {
    auto [n, err] = br.Read(buf);
    rest.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    if (err) {
      EXPECT_TRUE(err.Is(ErrorKind::kEndOfStream));
      break;
    }
  }
  EXPECT_EQ(rest, "rest of it");
}

}  // namespace
