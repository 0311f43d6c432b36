// Keyed text scrambler: turns a short text into upper-case hex and back, mixed with the caller's
// key. It hides a text from casual reading (the application identity file); it is no cipher.
//
// Scrambled bytes: a salt byte r drawn from the process-wide generator (0 to 254), then for each
// text byte p with key byte k = key[i % key length]: c = ((prev + p) mod 255) XOR k, prev being
// the byte emitted before (the salt first). The result is these bytes as upper-case hex, two
// digits each, no separator. Because the sum is taken modulo 255, the text bytes 0 and 255
// scramble alike; every text of bytes 1 to 254 comes back exactly.
//
// An empty key is refused: both functions then give an empty text.
#pragma once

#include <string>
#include <string_view>

namespace utils {

std::string Encrypt(std::string_view text, std::string_view key);
// Reads the hex with HexStrToBuf (white space ignored, stops at the first pair that is not hex);
// an empty text when no byte remains after the salt.
std::string Decrypt(std::string_view hex, std::string_view key);

}  // namespace utils
