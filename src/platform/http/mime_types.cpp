#include "platform/http/mime_types.h"

#include <array>
#include <string>
#include <utility>

namespace platform::http {
namespace {

using Entry = std::pair<std::string_view, std::string_view>;

constexpr std::array kTypes = {
    Entry{".7z", "application/x-7z-compressed"},
    Entry{".avif", "image/avif"},
    Entry{".bin", "application/octet-stream"},
    Entry{".bmp", "image/bmp"},
    Entry{".css", "text/css; charset=utf-8"},
    Entry{".csv", "text/csv; charset=utf-8"},
    Entry{".gif", "image/gif"},
    Entry{".gz", "application/gzip"},
    Entry{".htm", "text/html; charset=utf-8"},
    Entry{".html", "text/html; charset=utf-8"},
    Entry{".ico", "image/vnd.microsoft.icon"},
    Entry{".jpeg", "image/jpeg"},
    Entry{".jpg", "image/jpeg"},
    Entry{".js", "text/javascript; charset=utf-8"},
    Entry{".json", "application/json"},
    Entry{".md", "text/markdown; charset=utf-8"},
    Entry{".mjs", "text/javascript; charset=utf-8"},
    Entry{".mp3", "audio/mpeg"},
    Entry{".mp4", "video/mp4"},
    Entry{".oga", "audio/ogg"},
    Entry{".ogg", "audio/ogg"},
    Entry{".ogv", "video/ogg"},
    Entry{".otf", "font/otf"},
    Entry{".pdf", "application/pdf"},
    Entry{".png", "image/png"},
    Entry{".svg", "image/svg+xml"},
    Entry{".tar", "application/x-tar"},
    Entry{".tif", "image/tiff"},
    Entry{".tiff", "image/tiff"},
    Entry{".ttf", "font/ttf"},
    Entry{".txt", "text/plain; charset=utf-8"},
    Entry{".wasm", "application/wasm"},
    Entry{".wav", "audio/wav"},
    Entry{".webm", "video/webm"},
    Entry{".webp", "image/webp"},
    Entry{".woff", "font/woff"},
    Entry{".woff2", "font/woff2"},
    Entry{".xml", "text/xml; charset=utf-8"},
    Entry{".zip", "application/zip"},
};

}  // namespace

std::string_view TypeByExtension(std::string_view ext) {
  std::string lower(ext);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [e, type] : kTypes) {
    if (e == lower) return type;
  }
  return {};
}

std::string_view FileExtension(std::string_view name) {
  for (size_t i = name.size(); i > 0; --i) {
    const char c = name[i - 1];
    if (c == '/') break;
    if (c == '.') return name.substr(i - 1);
  }
  return {};
}

}  // namespace platform::http
