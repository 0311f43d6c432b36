// utils::ParseSizeText: the one reading of a size in bytes that an operator writes, for the
// plug-in settings (SettingKind::kSize) and log.xml's "maxsize" and "cachesize".
//
// A size is a whole number of bytes, optionally followed by a unit: K or KB (1024), M or MB
// (1024²), G or GB (1024³), also KiB, MiB, GiB; letters in either case, with or without blanks
// between the number and the unit ("10M", "10 MB", "1kb", "512"). Blanks around the whole text
// are ignored. Anything else (no number, a fraction, a sign, another unit such as "5T" or
// "1 K B", a product beyond 64 bits) is no size: nothing, which the caller names as wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace utils {

std::optional<int64_t> ParseSizeText(std::string_view text);

// What a size may be written as, for the texts that name a value as wrong.
inline constexpr char kSizeForms[] = "a whole number of bytes, or one with K, KB, M, MB, G or GB";

}  // namespace utils
