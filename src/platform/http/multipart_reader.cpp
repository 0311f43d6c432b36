#include "platform/http/multipart_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/http/media_type.h"

namespace platform::http {
namespace {

constexpr char kTooLarge[] = "multipart: message too large";
// Blanks allowed between a boundary and its line end; a longer run makes it content.
constexpr size_t kMaxBoundaryBlanks = 256;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// "Name: value" lines, a line that begins with a blank continuing the one before.
std::string ParseHeaderBlock(std::string_view block, Headers& out) {
  std::string name, value;
  bool have = false;
  const auto flush = [&] {
    if (have) out.Add(name, value);
  };
  while (!block.empty()) {
    const size_t end = block.find('\n');
    std::string_view line = block.substr(0, end);
    block.remove_prefix(end == std::string_view::npos ? block.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && IsBlank(line.front()) && have) {
      while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
      value += " ";
      value += line;
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsValidHeaderName(line.substr(0, colon))) {
      return "malformed MIME header line: " + std::string(line);
    }
    flush();
    name.assign(line.substr(0, colon));
    std::string_view v = line.substr(colon + 1);
    while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
    while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
    value.assign(v);
    have = true;
  }
  flush();
  return {};
}

std::string_view BaseName(std::string_view name) {
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  if (name == "/") return name;
  const size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The form-data name and file name of a part; both stay empty for a part that is no form-data.
os::Error NamePart(FormPart& part) {
  const std::string& disposition = part.header.Get("Content-Disposition");
  if (disposition.empty()) return {};
  MediaType media;
  if (os::Error err = ParseMediaType(disposition, media)) return err;
  if (media.type != "form-data") return {};
  const auto name = media.params.find("name");
  if (name == media.params.end() || name->second.empty()) return {};
  part.name = name->second;
  const auto filename = media.params.find("filename");
  if (filename != media.params.end() && !filename->second.empty()) part.filename = BaseName(filename->second);
  return {};
}

}  // namespace

MultipartReader::MultipartReader(BodyReader& body, std::string_view boundary, MultipartLimits limits)
    : body_(body), dash_boundary_("--" + std::string(boundary)), limits_(limits) {}

os::Error MultipartReader::Fail(os::Error err) {
  if (state_ != State::kFailed) {
    state_ = State::kFailed;
    err_ = std::move(err);
  }
  return err_;
}

os::Error MultipartReader::Fail(os::ErrorKind kind, std::string text) {
  return Fail(os::Error::New(kind, std::move(text)));
}

bool MultipartReader::Fill(size_t n) {
  while (buf_.size() - pos_ < n) {
    if (body_ended_) return false;
    if (pos_ > 0) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    const size_t have = buf_.size();
    buf_.resize(have + kBodyReadChunk);
    os::Error err;
    const size_t got = body_.Read(buf_.data() + have, kBodyReadChunk, err);
    buf_.resize(have + got);
    if (err) {
      Fail(err);
      body_ended_ = true;
      return false;
    }
    if (got == 0) body_ended_ = true;
  }
  return true;
}

os::Error MultipartReader::FirstBoundary() {
  // A line longer than this cannot be a boundary line: it is skipped without being held.
  const size_t longest = dash_boundary_.size() + kMaxBoundaryBlanks + 2;
  bool skipping = false;  // inside a long preamble line, up to its line end
  for (;;) {
    const size_t end = buf_.find('\n', pos_);
    if (end == std::string::npos) {
      if (!skipping && buf_.size() - pos_ < longest && Fill(buf_.size() - pos_ + 1)) continue;
      if (state_ == State::kFailed) return err_;
      const std::string_view text = std::string_view(buf_).substr(pos_);
      if (!skipping && text.substr(0, dash_boundary_.size() + 2) == dash_boundary_ + "--") {
        state_ = State::kDone;  // a closing boundary: the form is empty
        return {};
      }
      if (body_ended_) return Fail(os::ErrorKind::kEndOfStream, "multipart: NextPart: EOF");
      skipping = true;
      pos_ = buf_.size();
      Fill(1);
      continue;
    }
    const std::string_view text = std::string_view(buf_).substr(pos_, end - pos_ + 1);
    pos_ = end + 1;
    if (skipping) {
      skipping = false;
      continue;
    }
    if (text.substr(0, dash_boundary_.size()) != dash_boundary_) continue;
    std::string_view rest = text.substr(dash_boundary_.size());
    if (rest.substr(0, 2) == "--") {
      state_ = State::kDone;
      return {};
    }
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    if (rest == "\n") nl_ = "\n";
    if (rest == "\r\n" || rest == "\n") {
      delimiter_ = nl_ + dash_boundary_;
      state_ = State::kHeaders;
      return {};
    }
  }
}

os::Error MultipartReader::ReadHeaders(FormPart& part) {
  if (parts_ >= limits_.max_parts) return Fail(os::ErrorKind::kOutOfRange, kTooLarge);
  ++parts_;
  Fill(nl_.size());
  if (state_ == State::kFailed) return err_;
  std::string_view block;
  if (std::string_view(buf_).substr(pos_, nl_.size()) == nl_) {
    pos_ += nl_.size();
  } else {
    const std::string blank = nl_ + nl_;
    size_t searched = 0;
    for (;;) {
      const size_t from = pos_ + (searched >= blank.size() ? searched - blank.size() + 1 : 0);
      const size_t at = buf_.find(blank, from);
      if (at != std::string::npos) {
        const size_t end = at - pos_;
        if (end + blank.size() > limits_.max_header_bytes) return Fail(os::ErrorKind::kOutOfRange, kTooLarge);
        block = std::string_view(buf_).substr(pos_, end + nl_.size());
        break;
      }
      searched = buf_.size() - pos_;
      if (searched > limits_.max_header_bytes) return Fail(os::ErrorKind::kOutOfRange, kTooLarge);
      if (!Fill(searched + 1))
        return state_ == State::kFailed ? err_ : Fail(os::ErrorKind::kEndOfStream, "unexpected EOF");
    }
  }
  const size_t block_end = pos_ + block.size() + (block.empty() ? 0 : nl_.size());
  if (std::string err = ParseHeaderBlock(block, part.header); !err.empty())
    return Fail(os::ErrorKind::kInvalidInput, std::move(err));
  pos_ = block_end;
  if (os::Error err = NamePart(part)) return Fail(std::move(err));
  state_ = State::kContent;
  return {};
}

os::Error MultipartReader::NextPart(FormPart& part, bool& have) {
  part = FormPart{};
  have = false;
  if (state_ == State::kContent) {
    char sink[kBodyReadChunk];
    os::Error err;
    while (ReadContent(sink, sizeof sink, err) > 0) {
    }
  }
  if (state_ == State::kStart) {
    if (os::Error err = FirstBoundary()) return err;
  }
  switch (state_) {
    case State::kFailed: return err_;
    case State::kDone: return {};
    default: break;
  }
  if (os::Error err = ReadHeaders(part)) return err;
  have = true;
  return {};
}

os::Error MultipartReader::ScanContent(size_t& content, bool& at_delimiter, bool& final) {
  content = 0;
  at_delimiter = final = false;
  const size_t at = buf_.find(delimiter_, pos_);
  if (at == std::string::npos) {
    const size_t unread = buf_.size() - pos_;
    // The last bytes may be the start of a delimiter that has not fully arrived.
    if (unread >= delimiter_.size()) content = unread - delimiter_.size() + 1;
    if (content == 0 && body_ended_) return Fail(os::ErrorKind::kEndOfStream, "unexpected EOF");
    return {};
  }
  if (at > pos_) {
    content = at - pos_;
    return {};
  }
  const size_t after = at + delimiter_.size();
  const std::string_view rest = std::string_view(buf_).substr(after);
  if (rest.size() < 2 && !body_ended_) return {};
  if (rest.substr(0, 2) == "--") {
    at_delimiter = final = true;
    pos_ = after + 2;
    return {};
  }
  size_t blanks = 0;
  while (blanks < rest.size() && IsBlank(rest[blanks])) ++blanks;
  if (blanks > kMaxBoundaryBlanks) {
    content = 1;  // a longer run of blanks: the word belongs to the content
    return {};
  }
  if (rest.size() - blanks < nl_.size()) {
    if (body_ended_)
      return rest.size() == blanks ? Fail(os::ErrorKind::kEndOfStream, "unexpected EOF")
                                   : (content = 1, os::Error());
    return {};
  }
  if (rest.substr(blanks, nl_.size()) == nl_) {
    at_delimiter = true;
    pos_ = after + blanks + nl_.size();
    return {};
  }
  // A longer word that begins like the boundary belongs to the content.
  content = 1;
  return {};
}

size_t MultipartReader::ReadContent(char* buf, size_t n, os::Error& err) {
  if (state_ == State::kFailed) {
    err = err_;
    return 0;
  }
  if (state_ != State::kContent || n == 0) return 0;
  for (;;) {
    size_t content = 0;
    bool at_delimiter = false, final = false;
    if (os::Error e = ScanContent(content, at_delimiter, final)) {
      err = e;
      return 0;
    }
    if (content > 0) {
      const size_t take = std::min(n, content);
      std::memcpy(buf, buf_.data() + pos_, take);
      pos_ += take;
      return take;
    }
    if (at_delimiter) {
      state_ = final ? State::kDone : State::kHeaders;
      return 0;
    }
    if (!Fill(buf_.size() - pos_ + 1) && state_ == State::kFailed) {
      err = err_;
      return 0;
    }
  }
}

os::Error MultipartBoundary(const Request& r, std::string& boundary) {
  boundary.clear();
  MediaType media;
  const std::string& content_type = r.headers.Get("Content-Type");
  if (content_type.empty() || ParseMediaType(content_type, media) || media.type != "multipart/form-data") {
    return os::Error::New(os::ErrorKind::kInvalidInput, "request Content-Type isn't multipart/form-data");
  }
  const auto it = media.params.find("boundary");
  if (it == media.params.end() || it->second.empty())
    return os::Error::New(os::ErrorKind::kInvalidInput, "no multipart boundary param in Content-Type");
  boundary = it->second;
  return {};
}

}  // namespace platform::http
