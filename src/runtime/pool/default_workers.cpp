#include "runtime/pool/default_workers.h"

#include "foundation/core/made_once.h"
#include "foundation/core/no_destructor.h"
#include "foundation/threads/panic.h"

namespace utils {
namespace {

MadeOnce<MultiGroupTask>& WorkersHolder() {
  static NoDestructor<MadeOnce<MultiGroupTask>> holder;  // workers run until the process ends
  return *holder;
}

}  // namespace

bool checkDefaultWorkers() {
  return WorkersHolder().Make([] {
    MultiGroupTaskRef pool = NewMultiGroupTask();
    pool->ConfigMaxWork(8192).ConfigMinWork(2).ConfigChannelMaxQueueSize(8192);
    pool->Start();
    return pool;
  });
}

MultiGroupTaskRef DefaultWorkers() { return WorkersHolder().Get(); }

MultiGroupTaskRef MustDefaultWorkers() {
  if (!checkDefaultWorkers()) throw Panic("DefaultWorkers创建失败!!!");
  return WorkersHolder().Get();
}

}  // namespace utils
