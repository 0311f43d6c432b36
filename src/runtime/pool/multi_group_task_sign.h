// Signal groups of the worker pool: a signal is a callback registered under a signal id and a
// signal group id. Triggering a group posts one task to the pool under the group id; that task
// walks the group (Execute), calling every signal with the trigger's arguments, and reports the
// number called. A group's busy flag keeps two walks of one group apart when the group's worker
// limit in the pool is raised above 1. The pool's Sign... operations manage these.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "foundation/variant/clock.h"
#include "foundation/variant/variant.h"
#include "foundation/variant/variant_hash.h"
#include "runtime/pool/multi_group_task_rec.h"

namespace utils {

using SignFunc = std::function<void(const VariantList& args)>;

struct MultiGroupTaskSignRec {
  Variant id;
  Variant groupid;
  SignFunc cb;
};
using MultiGroupTaskSignRecRef = std::shared_ptr<MultiGroupTaskSignRec>;

class MultiGroupTaskSignGroup {
 public:
  MultiGroupTaskSignGroup(Variant groupid, std::shared_ptr<const Clock> clock)
      : groupid_(std::move(groupid)), clock_(std::move(clock)) {}

  const Variant& groupid() const { return groupid_; }
  bool Add(const MultiGroupTaskSignRecRef& rec);  // true when the id was new and is now stored
  // Takes the signal out; the caller drops the returned record once no lock is held.
  MultiGroupTaskSignRecRef Remove(const Variant& signal_id);
  int Count() const;
  // Calls every signal with rec.Args (in no fixed order) and returns the count; -1 without
  // calling anyone while another walk of this group runs (warning on standard error once that
  // walk has run for more than 10 seconds).
  int Execute(const MultiGroupTaskRec& rec);

 private:
  const Variant groupid_;
  const std::shared_ptr<const Clock> clock_;
  mutable std::mutex mu_;  // guards list_ and the trace
  std::unordered_map<Variant, MultiGroupTaskSignRecRef> list_;
  std::atomic<int32_t> dispflag_{0};
  Time lastdisp_t_;
  std::string lastdispstr_;
};
using MultiGroupTaskSignGroupRef = std::shared_ptr<MultiGroupTaskSignGroup>;

}  // namespace utils
