// The registry of secret names: every name that marks a secret (a JSON member, a key=value
// parameter, a header or YAML line) is declared in kSecretNames and nowhere else, and every
// masking of the host (secret_text.h, the value-tree walk of host/plugs/secret_mask.h) decides by it.
//
// A name is compared as CanonicalSecretName makes it: its %xx escapes, \uXXXX escapes and
// doubled backslashes decoded again and again (so "pass%2577ord" and "pass\\u0077ord" are
// "password"), then only its ASCII letters and digits kept, lower-cased ("Set-Cookie" is
// "setcookie"). A peer reads such names decoded, so the mask must read them the same way.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace utils {

struct SecretName {
  enum class Match {
    kContains,  // the canonical name contains the word ("db-password", "x-auth-token")
    kExact,     // the canonical name is the word
    kSuffix,    // the canonical name ends in the word ("basic-auth", "api_key")
  };
  std::string_view word;  // canonical: lower-case letters and digits
  Match match;
};

// Every secret name, in one place.
std::span<const SecretName> SecretNames();

// The name decoded and folded as described above; bounded work for any input.
std::string CanonicalSecretName(std::string_view raw);

// Whether a value under that name holds a secret: one rule for JSON members, key=value
// parameters of URLs and connection strings, header and YAML lines and value trees alike.
bool IsSecretKey(std::string_view name);

}  // namespace utils
