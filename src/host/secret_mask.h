// plgbase: masking of secrets in texts the host shows outside the plug-in that owns them (the
// change log view first of all): passwords, tokens and keys given as configuration members, as
// the user-information part of URLs and connection strings (scheme://user:secret@host,
// user:secret@tcp(host)/db), and as key=value pairs of connection strings (password=secret;).
// Each secret becomes "****"; everything else stays as it was.
#pragma once

#include <string>
#include <string_view>

#include "wrapper/super_value.h"

namespace plgbase {

inline constexpr std::string_view kSecretMask = "****";

// Whether a member or parameter of that name holds a secret: its lower-case letters and digits
// contain password, passwd, pwd, secret, token, apikey, accesskey, privatekey, credential or
// community (an SNMP read community), or are exactly pass.
bool IsSecretKey(std::string_view key);

// The text with the secrets of URLs and connection strings masked.
std::string MaskSecretText(std::string_view text);

// A deep copy of the value in which every scalar member named by IsSecretKey is masked and
// every text goes through MaskSecretText. The value itself is not changed.
wrapper::SuperValue MaskSecrets(const wrapper::SuperValue& value);

}  // namespace plgbase
