#include "runtime/pool/multi_group_task_rec.h"

#include "foundation/threads/panic.h"

namespace utils {

void MultiGroupTaskRec::CallBack() {
  if (!Cb) return;  // nothing to run; the worker goes on
  RunWithPanicHandler([this] { Cb(*this); });
}

}  // namespace utils
