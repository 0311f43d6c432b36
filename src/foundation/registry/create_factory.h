// CreateFactory: the process-wide registry through which plug-ins are made by type name.
//
// Each module registers its creators with RegisterCreate through an explicit call at the top of
// main, each with the declaration of its type (creator_declaration.h); Declaration answers it for
// a name, none for a name registered without one (such a type is the operator's alone) or not
// registered at all. The first registration of a name wins: a second one is refused with the error
// "<name> is registed!" and the line "<name> is registed" on standard error. CreateInstance calls
// the creator registered under a name with the caller's arguments (the plug-in holder passes one,
// the plug-in id) and returns its result unchanged; an unknown name gives
// "[<name>] is not registed!".
//
// The creator runs outside the registry's lock, so a creator may itself register creators or
// create other objects. Nothing ever removes a creator.
#pragma once

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/core/error.h"
#include "foundation/core/object.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/variant/variant.h"

namespace utils {

using CreateFun = std::function<Result<ObjectRef>(const VariantList& args)>;

class CreateFactory {
 public:
  Error RegisterCreate(const std::string& name, CreateFun creator, CreatorDeclaration declaration);
  // Declares nothing: the type is the operator's alone.
  Error RegisterCreate(const std::string& name, CreateFun creator);
  Result<ObjectRef> CreateInstance(const std::string& name, const VariantList& args) const;
  std::vector<std::string> Names() const;  // every registered name, sorted
  bool Registered(const std::string& name) const;
  std::shared_ptr<const CreatorDeclaration> Declaration(const std::string& name) const;

 private:
  struct Entry {
    std::shared_ptr<const CreateFun> creator;
    std::shared_ptr<const CreatorDeclaration> declaration;  // null: none
  };
  Error Register(const std::string& name, CreateFun creator,
                 std::shared_ptr<const CreatorDeclaration> declaration);

  mutable std::shared_mutex lock_;  // guards createMap_
  std::unordered_map<std::string, Entry> createMap_;
};

// The one registry of the process.
CreateFactory& DefaultCreateFactory();

inline Error RegisterCreate(const std::string& name, CreateFun creator, CreatorDeclaration declaration) {
  return DefaultCreateFactory().RegisterCreate(name, std::move(creator), std::move(declaration));
}
inline Error RegisterCreate(const std::string& name, CreateFun creator) {
  return DefaultCreateFactory().RegisterCreate(name, std::move(creator));
}
inline Result<ObjectRef> CreateInstance(const std::string& name, const VariantList& args) {
  return DefaultCreateFactory().CreateInstance(name, args);
}

}  // namespace utils
