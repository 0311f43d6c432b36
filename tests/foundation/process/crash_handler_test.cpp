#include "foundation/process/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "foundation/core/unique_fd.h"
#include "foundation/process/unwind_table_pages.h"

namespace {

TEST(CrashHandler, ReportsTheSignalAndEndsWithIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        utils::InstallCrashHandler(true);
        std::raise(SIGSEGV);
      },
      testing::KilledBySignal(SIGSEGV), "fatal signal 11 \\(SEGV\\) at address 0x[0-9a-f]+\ncall stack:\n");
  EXPECT_EXIT(
      {
        utils::InstallCrashHandler(true);
        std::raise(SIGFPE);
      },
      testing::KilledBySignal(SIGFPE), "fatal signal 8 \\(FPE\\)");
}

// How many pages of the range are resident in this process (/proc/self/pagemap), or -1 when
// the file cannot be read.
int ResidentPages(std::span<const std::byte> range) {
  const utils::UniqueFd fd(::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return -1;
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  int resident = 0;
  for (uintptr_t a = reinterpret_cast<uintptr_t>(range.data());
       a < reinterpret_cast<uintptr_t>(range.data()) + range.size(); a += page) {
    uint64_t entry = 0;
    if (::pread(fd.Get(), &entry, sizeof entry, static_cast<off_t>(a / page * sizeof entry)) != sizeof entry)
      return -1;
    resident += static_cast<int>(entry >> 63);
  }
  return resident;
}

int TouchEveryPage(std::span<const std::byte> range) {
  int sum = 0;
  for (size_t i = 0; i < range.size(); i += static_cast<size_t>(::sysconf(_SC_PAGESIZE)))
    sum += static_cast<int>(*static_cast<const volatile std::byte*>(&range[i]));
  return sum;
}

TEST(CrashHandler, UnwindTablePagesAreGivenBackAndReadAgainWhenAnUnwindNeedsThem) {
  void* frames[16];
  ASSERT_GT(::backtrace(frames, 16), 1);  // the unwinder has indexed its table
  std::span<const std::byte> dropped = utils::GiveBackUnwindTablePages();
  if (dropped.empty()) GTEST_SKIP() << "this executable has no read-only unwind table of a whole page";
  const size_t pages = dropped.size() / static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  TouchEveryPage(dropped);
  if (ResidentPages(dropped) != static_cast<int>(pages)) {
    GTEST_SKIP() << "/proc/self/pagemap does not show this process's pages here (an emulator)";
  }
  dropped = utils::GiveBackUnwindTablePages();
  EXPECT_EQ(ResidentPages(dropped), 0) << "of " << pages << " pages";
  // Exceptions and call stacks still find their entries: the pages are read again from the file.
  EXPECT_THROW(throw std::runtime_error("unwound"), std::runtime_error);
  EXPECT_GT(::backtrace(frames, 16), 1);
}

}  // namespace
