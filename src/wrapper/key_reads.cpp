#include "wrapper/key_reads.h"

namespace wrapper {

namespace key_reads {
std::atomic<KeyReadRecorder*> active{nullptr};
}  // namespace key_reads

KeyReadRecorder::KeyReadRecorder() { key_reads::active.store(this); }

KeyReadRecorder::~KeyReadRecorder() { key_reads::active.store(nullptr); }

std::vector<KeyRead> KeyReadRecorder::Take() {
  std::lock_guard lock(mu_);
  std::vector<KeyRead> out;
  out.swap(reads_);
  return out;
}

void KeyReadRecorder::Note(const qjsvalue::QjValue* node, std::string_view key) {
  std::lock_guard lock(mu_);
  reads_.push_back({node, std::string(key)});
}

}  // namespace wrapper
