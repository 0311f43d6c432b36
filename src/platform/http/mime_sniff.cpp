#include "platform/http/mime_sniff.h"

#include <array>
#include <cstdint>
#include <span>

namespace platform::http {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kHtml = "text/html; charset=utf-8";

bool IsWS(unsigned char b) { return b == '\t' || b == '\n' || b == '\x0c' || b == '\r' || b == ' '; }

// A tag name that is followed by a blank or ">", compared without case for letters.
constexpr std::array kHtmlTags = {
    "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv, "<DIV"sv, "<FONT"sv,  "<TABLE"sv,
    "<A"sv,             "<STYLE"sv, "<TITLE"sv, "<B"sv,     "<BODY"sv,   "<BR"sv, "<P"sv,   "<!--"sv,
};

bool MatchHtmlTag(std::string_view data, std::string_view tag) {
  if (data.size() < tag.size() + 1) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    auto db = static_cast<unsigned char>(data[i]);
    const auto b = static_cast<unsigned char>(tag[i]);
    if (b >= 'A' && b <= 'Z') db &= 0xDF;
    if (db != b) return false;
  }
  const char end = data[tag.size()];
  return end == ' ' || end == '>';
}

// A pattern compared under a mask (an empty mask compares every byte), at the start of the data
// or after its leading white space.
struct Signature {
  std::string_view pattern;
  std::string_view mask;
  std::string_view type;
  bool skip_ws = false;
};

bool Matches(const Signature& sig, std::string_view data) {
  if (data.size() < sig.pattern.size()) return false;
  for (size_t i = 0; i < sig.pattern.size(); ++i) {
    const auto m = sig.mask.empty() ? 0xFF : static_cast<unsigned char>(sig.mask[i]);
    if ((static_cast<unsigned char>(data[i]) & m) != static_cast<unsigned char>(sig.pattern[i])) return false;
  }
  return true;
}

// After XML and before MP4, in the standard's order.
constexpr std::array kBeforeMp4 = {
    Signature{"<?xml"sv, {}, "text/xml; charset=utf-8"sv, true},
    Signature{"%PDF-"sv, {}, "application/pdf"sv},
    Signature{"%!PS-Adobe-"sv, {}, "application/postscript"sv},
    Signature{"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16be"sv},
    Signature{"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16le"sv},
    Signature{"\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, "text/plain; charset=utf-8"sv},
    Signature{"\x00\x00\x01\x00"sv, {}, "image/x-icon"sv},
    Signature{"\x00\x00\x02\x00"sv, {}, "image/x-icon"sv},
    Signature{"BM"sv, {}, "image/bmp"sv},
    Signature{"GIF87a"sv, {}, "image/gif"sv},
    Signature{"GIF89a"sv, {}, "image/gif"sv},
    Signature{"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
              "image/webp"sv},
    Signature{"\x89PNG\x0D\x0A\x1A\x0A"sv, {}, "image/png"sv},
    Signature{"\xFF\xD8\xFF"sv, {}, "image/jpeg"sv},
    Signature{".snd"sv, {}, "audio/basic"sv},
    Signature{"FORM\x00\x00\x00\x00" "AIFF"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"sv},
    Signature{"ID3"sv, {}, "audio/mpeg"sv},
    Signature{"OggS\x00"sv, {}, "application/ogg"sv},
    Signature{"MThd\x00\x00\x00\x06"sv, {}, "audio/midi"sv},
    Signature{"RIFF\x00\x00\x00\x00" "AVI "sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"sv},
    Signature{"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/wave"sv},
};

// 34 bytes of anything, then "LP": an embedded OpenType font.
constexpr std::string_view kFontObjectPattern =
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00LP"sv;
constexpr std::string_view kFontObjectMask =
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv;

constexpr std::array kAfterMp4 = {
    Signature{"\x1A\x45\xDF\xA3"sv, {}, "video/webm"sv},
    Signature{kFontObjectPattern, kFontObjectMask, "application/vnd.ms-fontobject"sv},
    Signature{"\x00\x01\x00\x00"sv, {}, "font/ttf"sv},
    Signature{"OTTO"sv, {}, "font/otf"sv},
    Signature{"ttcf"sv, {}, "font/collection"sv},
    Signature{"wOFF"sv, {}, "font/woff"sv},
    Signature{"wOF2"sv, {}, "font/woff2"sv},
    Signature{"\x1F\x8B\x08"sv, {}, "application/x-gzip"sv},
    Signature{"PK\x03\x04"sv, {}, "application/zip"sv},
    Signature{"Rar!\x1A\x07\x00"sv, {}, "application/x-rar-compressed"sv},
    Signature{"Rar!\x1A\x07\x01\x00"sv, {}, "application/x-rar-compressed"sv},
    Signature{"\x00" "asm"sv, {}, "application/wasm"sv},
};

// An "ftyp" box whose major or a compatible brand begins with "mp4".
bool IsMp4(std::string_view data) {
  if (data.size() < 12) return false;
  const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(data[i])); };
  const uint32_t box_size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
  if (data.size() < box_size || box_size % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  for (uint32_t at = 8; at < box_size; at += 4) {
    if (at == 12) continue;  // the version of the major brand
    if (data.substr(at, 3) == "mp4") return true;
  }
  return false;
}

bool HasBinaryByte(std::string_view data) {
  for (const char c : data) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F)) return true;
  }
  return false;
}

std::string_view FirstMatch(std::string_view data, std::string_view after_ws, std::span<const Signature> sigs) {
  for (const Signature& sig : sigs) {
    if (Matches(sig, sig.skip_ws ? after_ws : data)) return sig.type;
  }
  return {};
}

}  // namespace

std::string_view DetectContentType(std::string_view data) {
  data = data.substr(0, kSniffLen);
  size_t first = 0;
  while (first < data.size() && IsWS(static_cast<unsigned char>(data[first]))) ++first;
  const std::string_view after_ws = data.substr(first);

  for (const std::string_view tag : kHtmlTags) {
    if (MatchHtmlTag(after_ws, tag)) return kHtml;
  }
  if (auto type = FirstMatch(data, after_ws, kBeforeMp4); !type.empty()) return type;
  if (IsMp4(data)) return "video/mp4";
  if (auto type = FirstMatch(data, after_ws, kAfterMp4); !type.empty()) return type;
  if (!HasBinaryByte(after_ws)) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace platform::http
