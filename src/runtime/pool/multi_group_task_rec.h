// MultiGroupTaskRec: one task of the grouped worker pool. The worker calls CallBack, which runs
// Cb with the record (inside the panic wrapper while CatchPanic is on); a record without Cb runs
// nothing. paramFunc holds the function that the pool's own runners (onTaskFuncNoArgs,
// onTaskFuncArgs) call, or a signal trigger's completion callback. err is set before the call
// when the pool is stopping.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "foundation/core/error.h"
#include "foundation/threads/stack_trace.h"
#include "foundation/variant/variant.h"

namespace utils {

class MultiGroupTaskRec;
using MultiGroupTaskRecRef = std::shared_ptr<MultiGroupTaskRec>;
using TaskFunc = std::function<void()>;
using TaskArgsFunc = std::function<void(const VariantList& args)>;
using TaskRecFunc = std::function<void(MultiGroupTaskRec& rec)>;
// Called after a signal group's walk with the group id and the number of signals called.
using SignDoneFunc = std::function<void(const Variant& groupid, int count)>;

class MultiGroupTaskRec {
 public:
  using ParamFunc = std::variant<std::monostate, TaskFunc, TaskArgsFunc, SignDoneFunc>;

  MultiGroupTaskRec() = default;
  MultiGroupTaskRec(ParamFunc fn, TaskRecFunc cb, VariantList args = {})
      : Args(std::move(args)), paramFunc(std::move(fn)), Cb(std::move(cb)) {}

  const Variant& GetGroupID() const { return groupID; }
  const Error& GetError() const { return err; }
  void CallBack();

  Variant groupID;
  Error err;
  VariantList Args;
  ParamFunc paramFunc;
  TaskRecFunc Cb;
  CapturedStack CallStack;  // where it was posted, in debug mode: rendered only when a report asks
};

}  // namespace utils
