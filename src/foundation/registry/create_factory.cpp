#include "foundation/registry/create_factory.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "foundation/core/no_destructor.h"

namespace utils {

Error CreateFactory::RegisterCreate(const std::string& name, CreateFun creator,
                                    CreatorDeclaration declaration) {
  return Register(name, std::move(creator),
                  std::make_shared<const CreatorDeclaration>(std::move(declaration)));
}

Error CreateFactory::RegisterCreate(const std::string& name, CreateFun creator) {
  return Register(name, std::move(creator), nullptr);
}

Error CreateFactory::Register(const std::string& name, CreateFun creator,
                              std::shared_ptr<const CreatorDeclaration> declaration) {
  // An empty creator would fail only later, when the first plug-in of the type is made.
  if (!creator) return Error::New("[" + name + "] creator is empty!");
  std::unique_lock lock(lock_);
  if (createMap_.count(name) != 0) {
    const std::string line = name + " is registed\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return Error::New(name + " is registed!");
  }
  createMap_.emplace(name,
                     Entry{std::make_shared<const CreateFun>(std::move(creator)), std::move(declaration)});
  return {};
}

Result<ObjectRef> CreateFactory::CreateInstance(const std::string& name, const VariantList& args) const {
  std::shared_ptr<const CreateFun> creator;
  {
    std::shared_lock lock(lock_);
    auto it = createMap_.find(name);
    if (it != createMap_.end()) creator = it->second.creator;
  }
  if (!creator) return {nullptr, Error::New("[" + name + "] is not registed!")};
  // Called without the lock: a creator that registers or creates must not wait on itself.
  return (*creator)(args);
}

std::vector<std::string> CreateFactory::Names() const {
  std::vector<std::string> names;
  {
    std::shared_lock lock(lock_);
    names.reserve(createMap_.size());
    for (const auto& entry : createMap_) names.push_back(entry.first);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool CreateFactory::Registered(const std::string& name) const {
  std::shared_lock lock(lock_);
  return createMap_.count(name) != 0;
}

std::shared_ptr<const CreatorDeclaration> CreateFactory::Declaration(const std::string& name) const {
  std::shared_lock lock(lock_);
  const auto it = createMap_.find(name);
  return it == createMap_.end() ? nullptr : it->second.declaration;
}

CreateFactory& DefaultCreateFactory() {
  static NoDestructor<CreateFactory> factory;
  return *factory;
}

}  // namespace utils
