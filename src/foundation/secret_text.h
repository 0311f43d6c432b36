// Masking of secrets in texts shown outside their owner (logs, status pages, the change log). One
// set of rules for every text, whatever it holds:
//   - the user-information part of URLs and connection strings: scheme://user:secret@host,
//     user:secret@tcp(host)/db;
//   - key=value pairs of connection strings and URL queries whose key names a secret
//     (IsSecretParam): password=secret; ?token=secret&... ; a quoted value ("..." or '...')
//     is masked inside its quotes;
//   - JSON members whose name names a secret (IsSecretKey) and whose value is a string, number or
//     boolean: "password":"secret", "pwd": 1234, also inside a JSON text that is itself a
//     string of a JSON document ({\"password\":\"secret\"}).
// Each secret becomes "****" (a JSON number or boolean becomes the string "****"); everything
// else stays as it was.
#pragma once

#include <string>
#include <string_view>

namespace utils {

inline constexpr std::string_view kSecretMask = "****";

// Whether a member or parameter of that name holds a secret: its lower-case letters and digits
// contain password, passwd, pwd, secret, token, apikey, accesskey, privatekey, credential or
// community (an SNMP read community), or are exactly pass.
bool IsSecretKey(std::string_view key);
// Whether a key=value parameter of that name holds a secret: IsSecretKey, or its lower-case
// letters and digits end in "key" (key, api_key, sessionKey).
bool IsSecretParam(std::string_view name);

// The text with its secrets masked.
std::string MaskSecretText(std::string_view text);
// The same in place, on text from offset `from` on.
void MaskSecretsInPlace(std::string& text, size_t from = 0);

}  // namespace utils
