// platform::http::Headers: the header fields of a request or a reply, in arrival order.
// Names are stored in canonical form ("content-type" becomes "Content-Type": the first letter
// and every letter after a '-' upper case, the rest lower case); a name holding a character
// that cannot appear in a header name is kept as given. Look-ups ignore case.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

std::string CanonicalHeaderKey(std::string_view name);

// A header name is a non-empty HTTP token; a value holds no CR, LF or NUL (which would end the
// field early and let the rest pass for other fields).
bool IsValidHeaderName(std::string_view name);
bool IsValidHeaderValue(std::string_view value);

class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  // The first value of name, or "" when there is none.
  const std::string& Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;

  void Add(std::string_view name, std::string_view value);
  void Set(std::string_view name, std::string_view value);  // replaces every earlier value
  void Del(std::string_view name);
  void Clear() { fields_.clear(); }

  const std::vector<Field>& Fields() const { return fields_; }
  bool Empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

}  // namespace platform::http
