// plgbase: the change log, the last 1024 loads of the plug-in registry (one record per load,
// whatever its outcome), and its JSON view for the control service.
//
// A record keeps the configuration as its compact JSON text with secrets masked (MaskSecrets),
// taken in the loading thread: the value tree is not safe to read from the thread that shows
// the log later, and the log never holds a secret in the clear. The view shows that text in
// debug mode 1 and "****" in any other mode.
//
// Every text of a record (id, type, configuration, error) is kept as an excerpt of at most
// kChangeLogExcerpt bytes with its secrets masked before the cut (utils::MaskedExcerptWithin),
// cut at a character and marked with "..." when cut: a request can
// load items of any size, and 1024 records of 250 KiB each would hold 265 MB for a page that
// shows "****". So the log holds at most about kChangeLogSize × 4 excerpts.
#pragma once

#include <optional>
#include <string>

#include "foundation/core/error.h"
#include "foundation/variant/date_time.h"
#include "runtime/core/sync_cycle_list.h"
#include "wrapper/super_value.h"

namespace plgbase {

inline constexpr int kChangeLogSize = 1024;
inline constexpr int kChangeLogExcerpt = 1024;

struct PlugChangedLogRec {
  utils::Time t;                    // when the load began, local time
  std::string id;
  std::string plugtype;             // the item's type text
  std::optional<std::string> conf;  // the masked configuration; none when the item had none
  utils::Error err;                 // the load's error (holder, creation or configuration); success otherwise
  std::string warn;                 // what the configuration check warned about ("; " between); "" for nothing

  // A record of a load starting now; conf taken as described above.
  static PlugChangedLogRec Begin(std::string id, std::string plugtype, const wrapper::SuperValue& conf);
};

// The process-wide change log (made by RegisterModule, or on first use).
utils::SyncCycleList& PlugChangeLog();
void PushPlugChangedLog(const PlugChangedLogRec& rec);

// Appends to list (an array) one object per record of id, every record when id is empty,
// oldest first: "id", "type", "t" (yyyy-mm-dd hh:mm:ss), "conf" when the record has one, "err"
// when it has one, "warn" when the configuration check warned (host/plugs/conf_check.h).
// Returns the number appended.
int GetPlgChangedData(wrapper::SuperValue& list, const std::string& id);

}  // namespace plgbase
