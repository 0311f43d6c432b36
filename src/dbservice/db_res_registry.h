// The process-wide registry of database resources: resource id to the resource object (a JSON
// object holding "$sel", "$exec", "$update" and "check" blocks), the kind of source that
// registered it and the registering plug-in's id.
//
// Every operation may run on any thread. Registering an id that is present replaces its entry;
// a lookup sees the entry of the moment it runs. Cleaning walks the map and removes matching
// entries one by one, so a lookup during a reload finds the old entry, none, or the new one.
//
// A value tree is used by one thread at a time (reading resolves escapes in place), yet many
// request threads read one resource at once. So the registry keeps its own copy of each
// resource, and GetDBRes hands every caller a fresh copy made under that entry's lock: callers
// may read and even change what they get without touching anyone else's view.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "foundation/core/error.h"
#include "wrapper/super_value.h"

namespace PrjHttpServ {

// Source types that the plug-ins pass.
inline constexpr int kResFromFile = 0;    // read from disk or downloaded
inline constexpr int kResFromInline = 1;  // given in the plug-in's own configuration

// One registry entry. conf may be empty: such an id exists but reads as not found.
class dbresRec {
 public:
  dbresRec(int restype, std::string groupid, const wrapper::SuperValue& conf);

  int restype() const { return restype_; }
  const std::string& groupid() const { return groupid_; }
  // A private copy of the resource object; empty when the entry has none.
  wrapper::SuperValue Conf() const;

 private:
  struct Guarded;
  int restype_;
  std::string groupid_;
  std::shared_ptr<Guarded> conf_;
};

// Stores the entry, replacing one of the same id.
void RegisterDBResEx(const std::string& id, const wrapper::SuperValue& conf, int restype,
                     const std::string& groupid);

// Registers a resource list (an array, or an object whose member keys name its elements):
// an element with a non-empty "id" registers prefix+id with its "conf"; otherwise an element of
// an object list registers prefix+key with the element itself; other array elements are
// skipped. A resource whose SQL templates the scan refuses (CheckResourceTemplates) is logged
// with its id and the reason and not registered; an entry of that id is removed. Returns the
// count registered.
int RegisterDBResListEx(std::string_view prefix, const wrapper::SuperValue& list, int restype,
                        const std::string& groupid);

// Finds the list in a top value (its member "list", else "plugins", else the value itself when
// it is an array or has neither) and registers it. The error is always empty.
utils::Result<int> RegisterDBResFromJson(std::string_view prefix, const wrapper::SuperValue& top, int restype,
                                         const std::string& groupid);

// The elements of the top value's list (as RegisterDBResFromJson finds it) that would register
// a resource definition: an object holding a statement ("$sel" or "$update" as an object, or an
// exec block: another member, not "check" nor a "__" setting, that is a non-empty text or an
// object with a non-empty "sql"). Replies such as {"code":-1,"msg":"x"} or {"data":{}} have none.
int CountDBResDefinitions(const wrapper::SuperValue& top);

// Reads a JSON file and registers its list; a read or parse error gives count 0 and that error
// (a parse error with the byte offset where reading stopped).
utils::Result<int> RegisterDBResFromFile(std::string_view prefix, const std::string& path, int restype,
                                         const std::string& groupid);

// Removes every entry of the group; DBResCleanEx only those of the group with that source type.
void DBResClean(const std::string& groupid);
void DBResCleanEx(int restype, const std::string& groupid);

bool DBResExists(const std::string& id);
// A copy of the registered resource object; empty when the id is absent or has none.
wrapper::SuperValue GetDBRes(const std::string& id);

}  // namespace PrjHttpServ
