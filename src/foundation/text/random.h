// The process-wide pseudo-random generator (not a cryptographic one) and the random texts drawn
// from it. The generator is seeded once, on first use, with the current time in nanoseconds since
// the Unix epoch; every draw takes its internal lock, so any thread may use it.
#pragma once

#include <cstdint>
#include <string>

namespace utils {

// A whole number from 0 to n - 1, each with equal probability; 0 when n <= 0.
int64_t RandInt63n(int64_t n);
inline int RandIntn(int n) { return static_cast<int>(RandInt63n(n)); }

// n characters drawn from "0123456789ABCDEF"; an empty text for n <= 0.
std::string RandHexString(int n);
// n characters drawn from "012356789" (every decimal digit but 4).
std::string RandNumStringWithout4(int n);
// n characters drawn from "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ".
std::string RandKeyString(int n);

}  // namespace utils
