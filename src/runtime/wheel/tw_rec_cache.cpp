#include "runtime/wheel/tw_rec_cache.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TW_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define TW_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define TW_POISON(p, n) ((void)(p), (void)(n))
#define TW_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace utils {

// The head of a page, whose blocks follow it. Pages are aligned to their size so that a block
// finds its page from its own address. Blocks not handed out stay poisoned for the address
// sanitizer, so that a use of a record after its last reference is still caught although the
// memory is kept.
struct TWRecCache::Page {
  std::atomic<uint32_t> given{0};  // blocks given back since the page was last taken
  uint32_t handed = 0;             // blocks carved so far; written by the owning cache only
  Page* next = nullptr;            // in the stack or cache of empty pages
};

namespace {

constexpr size_t kFirstBlock = (sizeof(TWRecCache::Page) + 15) / 16 * 16;
constexpr uint32_t kBlocksPerPage = (TWRecCache::kPageSize - kFirstBlock) / TWRecCache::kBlockSize;
static_assert(kBlocksPerPage >= 8);
// Blocks fetched ahead of the one handed out: enough for the memory to arrive in time at the rate
// of a burst of adds.
constexpr uint32_t kPrefetchAhead = 4;

// Empty pages not yet taken by a cache. Trivially destructible, so records released while the
// process exits find it still there.
constinit std::atomic<TWRecCache::Page*> empty_pages{nullptr};

char* BlockAt(TWRecCache::Page* page, uint32_t i) {
  return reinterpret_cast<char*>(page) + kFirstBlock + i * TWRecCache::kBlockSize;
}

// Asks for the memory to be fetched for writing, so that a burst of adds does not wait for it.
void PrefetchForWrite(const void* p, size_t n) {
  for (size_t line = 0; line < n; line += 64) __builtin_prefetch(static_cast<const char*>(p) + line, 1);
}

void PushEmpty(TWRecCache::Page* page) noexcept {
  page->next = empty_pages.load(std::memory_order_relaxed);
  while (!empty_pages.compare_exchange_weak(page->next, page, std::memory_order_release,
                                            std::memory_order_relaxed)) {
  }
}

// Counts n more blocks of page as given back; the last one makes the page empty.
void GiveBlocks(TWRecCache::Page* page, uint32_t n) noexcept {
  if (page->given.fetch_add(n, std::memory_order_acq_rel) + n == kBlocksPerPage) PushEmpty(page);
}

}  // namespace

TWRecCache::~TWRecCache() {
  Free(empty_);
  // The blocks never carved count as given back, so the page empties with its last record.
  if (current_) GiveBlocks(current_, kBlocksPerPage - current_->handed);
}

void* TWRecCache::Take() {
  if (!current_) NextPage();
  char* block = BlockAt(current_, current_->handed);
  // The block kPrefetchAhead further on is fetched now, so that a burst of adds finds it there;
  // near the end of the page, that block of the next one (with the page's head before block 0).
  const uint32_t ahead = current_->handed + kPrefetchAhead;
  if (ahead < kBlocksPerPage) PrefetchForWrite(BlockAt(current_, ahead), kBlockSize);
  else if (empty_ && ahead == kBlocksPerPage) PrefetchForWrite(empty_, kFirstBlock + kBlockSize);
  else if (empty_) PrefetchForWrite(BlockAt(empty_, ahead - kBlocksPerPage), kBlockSize);
  // A page used up is let go at once: it empties with the last of its records, which is not
  // before this block's, and may then be taken by any cache.
  if (++current_->handed == kBlocksPerPage) current_ = nullptr;
  TW_UNPOISON(block, kBlockSize);
  return block;
}

void TWRecCache::NextPage() {
  if (!empty_) empty_ = empty_pages.exchange(nullptr, std::memory_order_acquire);
  Page* page = empty_;
  if (page) {
    empty_ = page->next;
    if (known_ > 0 && --known_ < low_) low_ = known_;
    page->given.store(0, std::memory_order_relaxed);
    page->handed = 0;
    page->next = nullptr;
  } else {
    page = new (::operator new(kPageSize, std::align_val_t{kPageSize})) Page;
    TW_POISON(BlockAt(page, 0), kBlocksPerPage * kBlockSize);
  }
  current_ = page;
}

void TWRecCache::Give(void* block) noexcept {
  TW_POISON(block, kBlockSize);
  auto* page = reinterpret_cast<Page*>(reinterpret_cast<uintptr_t>(block) & ~(uintptr_t{kPageSize} - 1));
  GiveBlocks(page, 1);
}

TWRecCache::Page* TWRecCache::Trim() {
  // The first low_ pages of those counted at the last call were never needed since.
  Page* unused = nullptr;
  for (size_t surplus = low_; surplus > 0 && empty_; --surplus) {
    Page* page = empty_;
    empty_ = page->next;
    page->next = unused;
    unused = page;
  }
  // Pages emptied meanwhile join the list; all of them are counted for the next period.
  Page** tail = &empty_;
  known_ = 0;
  for (; *tail; tail = &(*tail)->next) ++known_;
  for (*tail = empty_pages.exchange(nullptr, std::memory_order_acquire); *tail; tail = &(*tail)->next) ++known_;
  low_ = known_;
  return unused;
}

void TWRecCache::Free(Page* pages) noexcept {
  while (pages) {
    Page* next = pages->next;
    TW_UNPOISON(BlockAt(pages, 0), kBlocksPerPage * kBlockSize);
    pages->~Page();
    ::operator delete(pages, std::align_val_t{kPageSize});
    pages = next;
  }
}

}  // namespace utils
