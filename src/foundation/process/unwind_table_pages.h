// GiveBackUnwindTablePages: takes the executable's unwind table (its .eh_frame section) out of
// the resident memory once the unwinder has indexed it.
//
// A statically linked executable registers its whole unwind table with the unwinder, which reads
// and sorts every entry on its first use (the crash handler's warm-up): every page of the table
// is then resident, 1.1 MiB in the x86-64 release build. From then on the unwinder finds entries
// through its sorted index and reads only the few an unwind needs, so the pages are dropped here:
// they are clean pages of the file, read again from it when an exception or a crash report needs
// them. Only whole pages of a read-only table are dropped. Returns the pages dropped (empty when
// the table cannot be found or is not read-only).
#pragma once

#include <cstddef>
#include <span>

namespace utils {

std::span<const std::byte> GiveBackUnwindTablePages();

}  // namespace utils
