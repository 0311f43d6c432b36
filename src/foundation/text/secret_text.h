// Masking of secrets in texts shown outside their owner (logs, status pages, the change log,
// dial failures). One function for every text, whatever it holds; names are judged by the
// registry of secret_names.h, after their %xx and \u escapes are decoded, in any case:
//   - the user-information part of URLs and connection strings: scheme://user:secret@host,
//     user:secret@tcp(host)/db (the secret runs to the authority's last "@");
//   - key=value pairs of connection strings and URL queries whose key names a secret
//     (IsSecretKey): password=secret; ?pass%77ord=secret&... ; a quoted value ("..." or '...')
//     is masked inside its quotes;
//   - JSON members whose name names a secret (IsSecretKey) and whose value is a string, number,
//     boolean or an array: "password":"secret", "pwd": 1234, "Set-Cookie":["a","b"]; every
//     value inside the array is masked, in the arrays and objects it holds too (their names
//     stay): "auth":[{"n":1},"x"] -> "auth":[{"n":"****"},"****"]; an object as the value is
//     masked by its own members' names. Also inside JSON texts that are strings of a JSON
//     document, at any depth ({\"password\":\"secret\"}, {\\\"token\\\":\\\"t\\\"}), and
//     where the colon is missing or written otherwise in a text that does not read as JSON
//     ({"password" "x"}, {"password"=>"x"}, {"password";"x"});
//   - header and YAML lines "Name: value" whose name names a secret (Authorization: Basic ...,
//     password: x): the value up to the line's end or a quote, and in a flow ({a: 1, pwd: x})
//     up to the next "," or "}".
// The marks these read as structure (@ : = / ? # & ; ,) count too when a JSON text writes them
// as \u escapes, at any depth of quoting ("http://u:pw\u0040host/"), as its reader sees them.
// A quoted value whose closing quote is missing (a text cut short, a broken frame) is masked up
// to the end of the text. Each secret becomes "****" (a JSON number or boolean becomes the
// string "****"); everything else stays as it was. The cost is a few passes over the text.
#pragma once

#include <string>
#include <string_view>

#include "foundation/text/secret_names.h"

namespace utils {

inline constexpr std::string_view kSecretMask = "****";

// The text with its secrets masked.
std::string MaskSecretText(std::string_view text);
// The same in place, on text from offset `from` on.
void MaskSecretsInPlace(std::string& text, size_t from = 0);
// The text with every byte of its secrets replaced by one '*': an offset into the text (where a
// parser failed) points at the same place of the result, whose window can then be shown.
std::string MaskSecretsKeepingOffsets(std::string_view text);

// The beginning of a text as an excerpt shows it: the whole text is masked first and only then
// cut (a cut inside a secret, or between its name and its value, would leave it unrecognised),
// to at most max_bytes, before a UTF-8 character that the cut would split.
struct MaskedHead {
  std::string text;
  bool cut = false;  // whether the masked text was longer
};
MaskedHead MaskedHeadOf(std::string_view text, size_t max_bytes);
// The head, and "..." when the text was cut.
std::string MaskedExcerpt(std::string_view text, size_t max_bytes);
// The same within max_bytes, the "..." included.
std::string MaskedExcerptWithin(std::string_view text, size_t max_bytes);

}  // namespace utils
