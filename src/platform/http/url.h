// URL and query helpers: percent-decoding (with '+' as a space in queries), query parameters,
// request targets as a server receives them, and http:// URLs as the client sends them.
// A text that does not parse is an Error of kind kInvalidInput; a bad escape reads
// `invalid URL escape "%zz"`.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/error.h"

namespace platform::http {

enum class EscapeMode {
  kPath,   // '+' stays '+'
  kQuery,  // '+' is a space
};

// Decodes every %XX escape of in into out. A '%' not followed by two hexadecimal digits is an
// error; out is then unspecified.
os::Error Unescape(std::string_view in, EscapeMode mode, std::string& out);

// Escapes text for a query key or value: letters, digits and "-_.~" stay, a space becomes '+',
// every other byte %XX.
std::string QueryEscape(std::string_view text);

// Escapes text for a URL path: letters, digits, "-_.~", "/" and the marks "$&+,:;=@" stay,
// every other byte (also "?", "#", "%", blanks, quotes and non-ASCII bytes) becomes %XX.
std::string PathEscape(std::string_view path);

// Query parameters in the order they appear; one name may occur several times.
class QueryValues {
 public:
  using Pair = std::pair<std::string, std::string>;

  // The first value of name, or "" when there is none.
  const std::string& Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  void Add(std::string name, std::string value) { pairs_.emplace_back(std::move(name), std::move(value)); }

  const std::vector<Pair>& Pairs() const { return pairs_; }
  bool Empty() const { return pairs_.empty(); }

 private:
  std::vector<Pair> pairs_;
};

// Parses "a=1&b=x+y&c" (c has the empty value) into out. A pair with a bad escape is skipped;
// the result is the first such error, the good pairs are kept either way.
os::Error ParseQuery(std::string_view raw, QueryValues& out);

// A request target split into its decoded path and its raw query. Accepts the origin form
// ("/p?q"), the absolute form ("http://host/p?q", path "/" when it has none) and "*".
struct RequestTarget {
  std::string path;
  std::string raw_query;
};
os::Error ParseRequestTarget(std::string_view target, RequestTarget& out);

// An http:// or https:// URL as the client needs it. The target is the path and query, with
// bytes that may not appear in a request line escaped; a fragment is dropped. User information
// (user:password@, up to the authority's last "@") is taken apart and percent-decoded; the
// authority keeps only host and port, read by platform::net::ParseAuthority (a colon outside
// brackets, unbalanced brackets or text after "]" but ":port" are refused; an empty port is the
// scheme's default).
struct HttpUrl {
  bool tls = false;       // https://
  std::string host;       // without brackets
  std::string port;       // "80" ("443" for https://) when the URL has none
  std::string authority;  // host[:port] as written, for the Host header
  std::string target;
  bool has_user = false;  // the URL had user information
  std::string user;       // decoded
  std::string password;   // decoded; "" when the user information has no ":"
};
os::Error ParseHttpUrl(std::string_view url, HttpUrl& out);

// The Authorization value of the URL's user information: "Basic base64(user:password)" (RFC 7617).
std::string BasicAuthorization(const HttpUrl& url);

// The absolute URL that a reference (a redirect's Location) names, resolved against the http://
// or https:// URL base by the rules of RFC 3986 (dot segments removed, the fragment dropped).
// Fails on a base that is not such a URL.
os::Error ResolveReference(std::string_view base, std::string_view reference, std::string& out);

}  // namespace platform::http
