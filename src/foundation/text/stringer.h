// IStringer: the capability of an object that has a text form of its own (its String operation).
// Writers that render a dynamic value as text ask for it with As<IStringer>() before falling back
// to the value's default text form.
#pragma once

#include <string>

namespace utils {

class IStringer {
 public:
  virtual ~IStringer() = default;
  virtual std::string String() const = 0;
};

}  // namespace utils
