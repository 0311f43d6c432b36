#include "host/plugs/plug_change_log.h"

#include "foundation/core/no_destructor.h"
#include "foundation/text/date_helpers.h"
#include "foundation/text/secret_text.h"
#include "host/plugs/secret_mask.h"
#include "runtime/core/debug_mode.h"

namespace plgbase {
namespace {

// Entries of the cycle list: t, id, plugtype, conf text or none, err or none, warn text or none.
enum Field { kTime, kId, kType, kConf, kErr, kWarn, kFields };

// text with its secrets masked, or its first characters within kChangeLogExcerpt bytes and "...".
std::string Excerpt(const std::string& text) { return utils::MaskedExcerptWithin(text, kChangeLogExcerpt); }

std::string TextAt(const utils::SyncCycleList::Entry& e, Field f) {
  const std::string* s = e[f].Get<std::string>();
  return s ? *s : std::string();
}

}  // namespace

PlugChangedLogRec PlugChangedLogRec::Begin(std::string id, std::string plugtype, const wrapper::SuperValue& conf) {
  PlugChangedLogRec rec{utils::Time::Now(), std::move(id), std::move(plugtype), std::nullopt, {}, {}};
  if (conf) rec.conf = MaskSecrets(conf).AsJSONBytes(true);
  return rec;
}

utils::SyncCycleList& PlugChangeLog() {
  static utils::SyncCycleList* const log = [] {
    static utils::NoDestructor<utils::SyncCycleList> list;
    list->ConfigMaxSize(kChangeLogSize);
    return list.get();
  }();
  return *log;
}

void PushPlugChangedLog(const PlugChangedLogRec& rec) {
  PlugChangeLog().PushEntry({utils::Variant(rec.t), utils::Variant(Excerpt(rec.id)), utils::Variant(Excerpt(rec.plugtype)),
                             rec.conf ? utils::Variant(Excerpt(*rec.conf)) : utils::Variant(),
                             rec.err ? utils::Variant(utils::Error::New(Excerpt(rec.err.Text()))) : utils::Variant(),
                             rec.warn.empty() ? utils::Variant() : utils::Variant(Excerpt(rec.warn))});
}

int GetPlgChangedData(wrapper::SuperValue& list, const std::string& id) {
  const bool show_conf = utils::DebugMode.load() == 1;
  int n = 0;
  PlugChangeLog().Range([&](const utils::SyncCycleList::Entry& e) {
    if (e.size() != kFields || (!id.empty() && TextAt(e, kId) != id)) return true;
    wrapper::SuperValue item = list.AppendObject();
    item.SetKeyString("id", TextAt(e, kId));
    item.SetKeyString("type", TextAt(e, kType));
    const utils::Time* t = e[kTime].Get<utils::Time>();
    item.SetKeyString("t", t ? utils::DateTimeString2(*t) : std::string());
    if (!e[kConf].IsNone()) item.SetKeyString("conf", show_conf ? TextAt(e, kConf) : std::string(utils::kSecretMask));
    if (const utils::Error* err = e[kErr].Get<utils::Error>()) item.SetKeyString("err", err->Text());
    if (!e[kWarn].IsNone()) item.SetKeyString("warn", TextAt(e, kWarn));
    ++n;
    return true;
  });
  return n;
}

}  // namespace plgbase
