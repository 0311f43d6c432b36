// Masking of secrets in texts shown outside their owner (logs, status pages, the change log):
// the user-information part of URLs and connection strings (scheme://user:secret@host,
// user:secret@tcp(host)/db) and key=value pairs of connection strings and queries whose key
// names a secret (password=secret;). Each secret becomes "****"; everything else stays.
#pragma once

#include <string>
#include <string_view>

namespace utils {

inline constexpr std::string_view kSecretMask = "****";

// Whether a member or parameter of that name holds a secret: its lower-case letters and digits
// contain password, passwd, pwd, secret, token, apikey, accesskey, privatekey, credential or
// community (an SNMP read community), or are exactly pass.
bool IsSecretKey(std::string_view key);

// The text with the secrets of URLs and connection strings masked.
std::string MaskSecretText(std::string_view text);

}  // namespace utils
