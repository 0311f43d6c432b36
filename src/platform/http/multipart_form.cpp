#include "platform/http/multipart_form.h"

#include "platform/http/media_type.h"

namespace platform::http {
namespace {

constexpr char kTooLarge[] = "multipart: message too large";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The part of a form being read: the whole body, where reading stands, and the line end in use.
class PartScanner {
 public:
  PartScanner(std::string_view body, std::string_view boundary)
      : body_(body), dash_boundary_("--" + std::string(boundary)) {}

  // Finds the first boundary line (text before it is preamble). False when there is none.
  // final is set when that line closes the form.
  bool FirstBoundary(bool& final) {
    size_t line = 0;
    while (line < body_.size()) {
      const size_t end = body_.find('\n', line);
      const std::string_view text = body_.substr(line, end == std::string_view::npos ? end : end - line + 1);
      if (text.substr(0, dash_boundary_.size()) == dash_boundary_) {
        std::string_view rest = text.substr(dash_boundary_.size());
        if (rest.substr(0, 2) == "--") {
          final = true;
          return true;
        }
        while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
        if (rest == "\n") nl_ = "\n";
        if (rest == "\r\n" || rest == "\n") {
          pos_ = line + text.size();
          final = false;
          return true;
        }
      }
      if (end == std::string_view::npos) break;
      line = end + 1;
    }
    return false;
  }

  // The header block of the part that starts here, up to and without its blank line (empty for
  // a part without header fields). A block is looked for only within max_bytes.
  std::string Headers(std::string_view& block, size_t max_bytes) {
    if (body_.substr(pos_, nl_.size()) == nl_) {
      block = {};
      pos_ += nl_.size();
      return {};
    }
    const std::string blank = nl_ + nl_;
    const size_t end = body_.substr(pos_, max_bytes).find(blank);
    if (end == std::string_view::npos) return body_.size() - pos_ > max_bytes ? kTooLarge : "unexpected EOF";
    if (end + blank.size() > max_bytes) return kTooLarge;
    block = body_.substr(pos_, end + nl_.size());
    pos_ += end + blank.size();
    return {};
  }

  // The content up to the next boundary line; final is set when that boundary closes the form.
  std::string Content(std::string_view& content, bool& final) {
    const std::string delimiter = nl_ + dash_boundary_;
    for (size_t from = pos_;;) {
      const size_t at = body_.find(delimiter, from);
      if (at == std::string_view::npos) return "unexpected EOF";
      const size_t after = at + delimiter.size();
      std::string_view rest = body_.substr(after);
      if (rest.substr(0, 2) == "--") {
        content = body_.substr(pos_, at - pos_);
        final = true;
        return {};
      }
      size_t blanks = 0;
      while (blanks < rest.size() && IsBlank(rest[blanks])) ++blanks;
      if (rest.substr(blanks, nl_.size()) == nl_) {
        content = body_.substr(pos_, at - pos_);
        pos_ = after + blanks + nl_.size();
        final = false;
        return {};
      }
      // A longer word that begins like the boundary belongs to the content; so does a
      // boundary cut off by the end of the body, which then lacks its closing boundary.
      if (rest.size() == blanks) return "unexpected EOF";
      from = at + 1;
    }
  }

 private:
  std::string_view body_;
  std::string dash_boundary_;
  std::string nl_ = "\r\n";
  size_t pos_ = 0;
};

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

// Files the part into the form by its Content-Disposition; parts without a form-data name are
// left out.
std::string AddPart(Headers header, std::string_view content, MultipartForm& out) {
  const std::string& disposition = header.Get("Content-Disposition");
  if (disposition.empty()) return {};
  MediaType media;
  if (std::string err = ParseMediaType(disposition, media); !err.empty()) return err;
  if (media.type != "form-data") return {};
  const auto name = media.params.find("name");
  if (name == media.params.end() || name->second.empty()) return {};
  const auto filename = media.params.find("filename");
  if (filename == media.params.end() || filename->second.empty()) {
    out.AddValue(name->second, std::string(content));
    return {};
  }
  out.AddFile(name->second, FormFile{std::string(BaseName(filename->second)), std::move(header), content});
  return {};
}

std::string ReadParts(std::string_view body, std::string_view boundary, const MultipartLimits& limits,
                      MultipartForm& out) {
  PartScanner scanner(body, boundary);
  bool final = false;
  if (!scanner.FirstBoundary(final)) return "multipart: NextPart: EOF";
  uint64_t total = 0;
  for (size_t parts = 0; !final; ++parts) {
    if (parts >= limits.max_parts) return kTooLarge;
    std::string_view block;
    if (std::string err = scanner.Headers(block, limits.max_header_bytes); !err.empty()) return err;
    Headers header;
    if (std::string err = ParseHeaderBlock(block, header); !err.empty()) return err;
    std::string_view content;
    if (std::string err = scanner.Content(content, final); !err.empty()) return err;
    total += content.size();
    if (content.size() > limits.max_part_bytes || total > limits.max_total_bytes) return kTooLarge;
    if (std::string err = AddPart(std::move(header), content, out); !err.empty()) return err;
  }
  return {};
}

}  // namespace

const std::string* MultipartForm::FirstValue(std::string_view name) const {
  for (const auto& [n, v] : values_) {
    if (n == name) return &v;
  }
  return nullptr;
}

const FormFile* MultipartForm::FirstFile(std::string_view name) const {
  for (const auto& [n, f] : files_) {
    if (n == name) return &f;
  }
  return nullptr;
}

std::string ReadMultipartForm(std::string_view body, std::string_view boundary, const MultipartLimits& limits,
                              MultipartForm& out) {
  out.Clear();
  std::string err = ReadParts(body, boundary, limits, out);
  if (!err.empty()) out.Clear();
  return err;
}

std::string ParseMultipartForm(const Request& r, const MultipartLimits& limits, MultipartForm& out) {
  out.Clear();
  MediaType media;
  const std::string& content_type = r.headers.Get("Content-Type");
  if (content_type.empty() || !ParseMediaType(content_type, media).empty() || media.type != "multipart/form-data") {
    return "request Content-Type isn't multipart/form-data";
  }
  const auto boundary = media.params.find("boundary");
  if (boundary == media.params.end() || boundary->second.empty()) {
    return "no multipart boundary param in Content-Type";
  }
  return ReadMultipartForm(r.body, boundary->second, limits, out);
}

}  // namespace platform::http
