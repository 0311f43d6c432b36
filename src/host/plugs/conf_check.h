// plgbase: every configuration is read against the keys its type declares where it registers
// (utils::CreatorDeclaration::keys, foundation/registry/creator_declaration.h), before the load
// path applies it, so that no setting is taken in silence as something other than what was
// written.
//
// CheckConf(id, type, conf), for a type that declares its keys (a type without a declaration of
// keys, and an absent configuration, pass unchecked):
//  - refused (the load ends with code 503 before anything is created or applied, and the error
//    names the item, the key and the value): a value that does not read as its key's kind,
//    where the reader would take it as 0, "no limit", "never" or an empty list: a whole number,
//    seconds, a number, a size (utils::ParseSizeText), a boolean, an object, a list, a text
//    given as an object or a list;
//      [log1] "maxfilesize":"5 XB" is no size (a whole number of bytes, or one with K, KB, M, MB, G or GB): the configuration is refused
//  - warned (the configuration is applied; a line of type "STATE" at warning level and the
//    load's change-log row, "warn"), where the reader takes the value leniently and stored files
//    may rely on it:
//      a level name that is none (taken as INFO) or a comparison that is none (taken as ">="):
//        [log1] "loglvl":"LOUD" is no level name (FINEST, ...): taken as INFO
//      a key no declaration names, with the nearest declared key when one is within an edit
//        distance of 2 (stored files may carry keys of other versions):
//        [srv] "adr":"127.0.0.1:9901" is no setting of net.tcpsvr (did you mean "addr"?): ignored
//      a served directory (PathClass::kServed) that does not exist:
//        [files] "path":"pub/x" names no directory: nothing is served from it until it exists
//      a configuration that is no object: nothing of it is read.
// The members of a channel section are "id", "topic", "topic-prefix", "templ", "tag" and
// "interval" (seconds); an object or list setting whose members no key declares is free-form.
//
// Targets: the ids that channel sections and kTargetId settings name. A load that succeeded
// hands its change-log record and its targets to FinishLoad: within a ConfCheckRound of this
// thread (the start, one "/sys/reload", one batch of items) the record waits for the round's
// end, so that an item may name one that a later file loads; then (or at once outside a round)
// each target that no plug-in holds is warned about on the record and in a line:
//      [relay] "output":"gnss-hub" names no plug-in that is loaded: nothing goes there until one of that id is
// and the record is pushed into the change log.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "foundation/core/error.h"
#include "host/plugs/plug_change_log.h"
#include "wrapper/super_value.h"

namespace plgbase {

// A setting that names another item: the key (dotted path) and the id it names.
struct TargetRef {
  std::string key;
  std::string id;
};

struct ConfCheck {
  utils::Error refused;               // the values that do not read (one text for all)
  std::vector<std::string> warnings;  // each already logged
  std::vector<TargetRef> targets;
};

// The check above; refusals and warnings are logged here (type "STATE").
ConfCheck CheckConf(const std::string& id, const std::string& type, const wrapper::SuperValue& conf);

// Pushes rec into the change log now, or at the end of this thread's round, after the targets
// were looked up (each one missing adds a warning to rec.warn and a line).
void FinishLoad(PlugChangedLogRec rec, std::vector<TargetRef> targets);

// A round of loads of this thread; rounds inside a round are part of it.
class ConfCheckRound {
 public:
  ConfCheckRound();
  ~ConfCheckRound();
  ConfCheckRound(const ConfCheckRound&) = delete;
  ConfCheckRound& operator=(const ConfCheckRound&) = delete;
};

// Looks up the targets of the loads this thread's round holds and pushes their records now; the
// warnings of those records, as (id, text), for a reply that reports the round.
std::vector<std::pair<std::string, std::string>> SettleRoundChecks();

// The declared key within an edit distance of 2 of key that is nearest to it; "" when none is.
std::string NearestKey(const std::string& key, const std::vector<std::string>& declared);

}  // namespace plgbase
