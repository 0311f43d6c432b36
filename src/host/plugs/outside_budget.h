// plgbase: the budget of plug-ins that the outside doors ("/sys/cmd", command receivers, the
// command fetcher, WebSocket remote commands) create, so that no request or message can make the
// host hold more plug-ins (and their threads and sockets) than the operator allows.
//
// The operator sets it with the flag -outside-plugs-max (256 when not given; 0: the outside
// doors create no plug-in; a value below 0 is logged once and taken as the default). A plug-in
// counts from the load that created it through an outside door until its id holds none again
// (emptied with "NONE", or a creation that failed); re-typing or configuring an id that holds
// a plug-in creates none. Before an outside batch loads, ClaimOutsidePlugs reserves room for the
// ids it would fill (distinct ids of the batch that hold nothing now, with a type that is not
// "NONE" or empty); a batch that does not fit loads nothing, with
// "nothing of the batch was loaded: it would create %d plug-ins, and the outside doors hold %d of the %d they may (-outside-plugs-max)".
// The claim counts what its batch made when it goes. Claims of batches that load at the same
// time are reserved one after another, so together they never pass the budget.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "foundation/core/error.h"
#include "wrapper/super_value.h"

namespace plgbase {

inline constexpr int64_t kDefaultOutsidePlugsMax = 256;

// The room one batch reserved; when it goes, the ids of the batch that now hold a plug-in count
// against the budget and the reservation is given back. Moves only.
class OutsidePlugClaim {
 public:
  OutsidePlugClaim() = default;
  ~OutsidePlugClaim();
  OutsidePlugClaim(OutsidePlugClaim&& other) noexcept;
  OutsidePlugClaim& operator=(OutsidePlugClaim&&) = delete;
  OutsidePlugClaim(const OutsidePlugClaim&) = delete;
  OutsidePlugClaim& operator=(const OutsidePlugClaim&) = delete;

 private:
  friend utils::Error ClaimOutsidePlugs(const std::vector<wrapper::SuperValue>& items, OutsidePlugClaim& claim);
  std::set<std::string> ids_;
};

// The budget of -outside-plugs-max, read once.
size_t OutsidePlugsMax();

// Reserves room for the plug-ins that items would create into claim; the batch's refusal when
// they do not fit.
utils::Error ClaimOutsidePlugs(const std::vector<wrapper::SuperValue>& items, OutsidePlugClaim& claim);

}  // namespace plgbase
