#include "foundation/text/secret_names.h"

#include <array>
#include <cctype>

namespace utils {
namespace {

using Match = SecretName::Match;

constexpr std::array kSecretNames = {
    SecretName{"password", Match::kContains},
    SecretName{"passwd", Match::kContains},
    SecretName{"passphrase", Match::kContains},
    SecretName{"pwd", Match::kContains},
    SecretName{"pass", Match::kExact},
    SecretName{"secret", Match::kContains},
    SecretName{"token", Match::kContains},
    SecretName{"apikey", Match::kContains},
    SecretName{"accesskey", Match::kContains},
    SecretName{"private", Match::kContains},  // privateKey, private_key, private
    SecretName{"credential", Match::kContains},
    SecretName{"community", Match::kContains},  // an SNMP community is the agent's password
    SecretName{"authorization", Match::kContains},  // Proxy-Authorization too
    SecretName{"auth", Match::kSuffix},             // not "author"
    SecretName{"cookie", Match::kContains},
    SecretName{"setcookie", Match::kExact},
    SecretName{"key", Match::kSuffix},  // key, api_key, client_key, encryption_key, sessionKey
    SecretName{"psk", Match::kSuffix},  // psk, wifi_psk, wpa-psk
};

// Rounds of decoding: an escape that decodes to another escape is decoded as well, as deep as
// anyone would nest them.
constexpr int kMaxDecodeRounds = 8;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the n hexadecimal digits at text[at], or -1.
long HexAt(std::string_view text, size_t at, size_t n) {
  if (at + n > text.size()) return -1;
  long v = 0;
  for (size_t i = 0; i < n; ++i) {
    const int d = HexValue(text[at + i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

bool IsControlEscape(char c) {
  return c == 'a' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't' || c == 'v';
}

// One round: %XX, \uXXXX, \xXX, \\ and \<char> decoded; a code point beyond ASCII becomes a
// blank (no registered name holds one).
std::string DecodeOnce(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '%') {
      if (const long v = HexAt(in, i + 1, 2); v >= 0) {
        out.push_back(static_cast<char>(v));
        i += 2;
        continue;
      }
    } else if (c == '\\' && i + 1 < in.size()) {
      const char e = in[i + 1];
      if (e == 'u' || e == 'x') {
        const size_t n = e == 'u' ? 4 : 2;
        if (const long v = HexAt(in, i + 2, n); v >= 0) {
          out.push_back(v < 0x80 ? static_cast<char>(v) : ' ');
          i += 1 + n;
          continue;
        }
      }
      if (IsControlEscape(e)) out.push_back(' ');
      else out.push_back(e);
      ++i;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

bool Matches(const SecretName& name, std::string_view canonical) {
  switch (name.match) {
    case Match::kContains: return canonical.find(name.word) != std::string_view::npos;
    case Match::kExact: return canonical == name.word;
    case Match::kSuffix: return canonical.ends_with(name.word);
  }
  return false;
}

bool IsSecret(std::string_view raw) {
  const std::string canonical = CanonicalSecretName(raw);
  if (canonical.empty()) return false;
  for (const SecretName& name : kSecretNames) {
    if (Matches(name, canonical)) return true;
  }
  return false;
}

}  // namespace

std::span<const SecretName> SecretNames() { return kSecretNames; }

std::string CanonicalSecretName(std::string_view raw) {
  std::string decoded(raw);
  for (int round = 0; round < kMaxDecodeRounds; ++round) {
    if (decoded.find_first_of("%\\") == std::string::npos) break;
    std::string next = DecodeOnce(decoded);
    if (next == decoded) break;
    decoded = std::move(next);
  }
  std::string folded;
  for (const char c : decoded) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && std::isalnum(u)) folded.push_back(static_cast<char>(std::tolower(u)));
  }
  return folded;
}

bool IsSecretKey(std::string_view name) { return IsSecret(name); }

}  // namespace utils
