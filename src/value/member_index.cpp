#include "value/member_index.h"

namespace qjsvalue {

int MemberIndex::Find(const QjValue& obj, std::string_view key) {
  const std::span<strkv> members = obj.Members();
  if (members.size() < kDirectMembers) {
    for (size_t i = 0; i < members.size(); ++i)
      if (members[i].K == key) return static_cast<int>(i);
    return -1;
  }
  if (indexed_ > members.size()) {  // the object was emptied: start again
    positions_.clear();
    indexed_ = 0;
  }
  for (; indexed_ < members.size(); ++indexed_) positions_.emplace(members[indexed_].K, static_cast<uint32_t>(indexed_));
  const auto it = positions_.find(key);
  return it == positions_.end() ? -1 : static_cast<int>(it->second);
}

}  // namespace qjsvalue
