#include "foundation/process/unwind_table_pages.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/unique_fd.h"

namespace utils {
namespace {

struct AddressRange {
  uintptr_t begin = 0;
  uintptr_t end = 0;
};

bool ReadAt(int fd, void* dst, size_t n, off_t offset) {
  return ::pread(fd, dst, n, offset) == static_cast<ssize_t>(n);
}

// Where the executable was loaded relative to its link addresses (0 unless it is position
// independent): the first object dl_iterate_phdr reports is the executable.
uintptr_t LoadBias() {
  uintptr_t bias = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        *static_cast<uintptr_t*>(out) = info->dlpi_addr;
        return 1;
      },
      &bias);
  return bias;
}

// The executable's .eh_frame section as loaded, from its section headers; empty when it has none
// or it is writable.
AddressRange ReadOnlyEhFrame() {
  const UniqueFd fd(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return {};
  ElfW(Ehdr) header;
  if (!ReadAt(fd.Get(), &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shnum == 0 ||
      header.e_shstrndx >= header.e_shnum) {
    return {};
  }
  std::vector<ElfW(Shdr)> sections(header.e_shnum);
  if (!ReadAt(fd.Get(), sections.data(), sections.size() * sizeof(ElfW(Shdr)),
              static_cast<off_t>(header.e_shoff))) {
    return {};
  }
  const ElfW(Shdr)& names_section = sections[header.e_shstrndx];
  std::string names(names_section.sh_size, '\0');
  if (!ReadAt(fd.Get(), names.data(), names.size(), static_cast<off_t>(names_section.sh_offset))) return {};
  for (const ElfW(Shdr) & s : sections) {
    if (s.sh_name >= names.size() || std::strcmp(names.c_str() + s.sh_name, ".eh_frame") != 0) continue;
    if (s.sh_addr == 0 || (s.sh_flags & SHF_WRITE) != 0) return {};
    const uintptr_t begin = LoadBias() + s.sh_addr;
    return {begin, begin + s.sh_size};
  }
  return {};
}

}  // namespace

std::span<const std::byte> GiveBackUnwindTablePages() {
  const AddressRange table = ReadOnlyEhFrame();
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Whole pages only: the pages at either end may hold other sections.
  const uintptr_t begin = (table.begin + page - 1) & ~(page - 1);
  const uintptr_t end = table.end & ~(page - 1);
  if (table.begin == 0 || end <= begin) return {};
  if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) != 0) return {};
  return {reinterpret_cast<const std::byte*>(begin), end - begin};
}

}  // namespace utils
