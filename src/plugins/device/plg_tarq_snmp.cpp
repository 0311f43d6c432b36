#include "plugins/device/plg_tarq_snmp.h"

#include <array>
#include <utility>
#include <vector>

#include "foundation/log/logger.h"
#include "foundation/text/date_helpers.h"
#include "foundation/variant/sprintf.h"
#include "host/facts/app_identity.h"
#include "host/plugs/item_policy.h"
#include "http/http_reply.h"
#include "platform/net/socket.h"
#include "platform/snmp/client.h"
#include "plugins/common/record_page.h"

namespace tarq {

using utils::Error;
using utils::Variant;
using wrapper::SuperValue;

namespace {

// The objects a poll reads, in the order it reads them, and the field each one fills (none for
// group 1 item 9).
struct DeviceObject {
  int group;
  int item;
  const char* field;
};
constexpr std::array<DeviceObject, 18> kObjects = {{
    {1, 1, "sitenum"},     {1, 2, "onlinetime"},      {1, 3, "satnum"},        {1, 4, "memfree"},
    {1, 5, "batterynum"},  {1, 6, "batterychagre"},   {1, 7, "temperature"},   {1, 8, "batteryvoltage"},
    {1, 9, nullptr},       {2, 1, "devicetype"},      {2, 2, "devicenum"},     {2, 3, "firmwarever"},
    {2, 4, "boradtype"},   {2, 5, "boradfirmwarever"}, {2, 6, "antennatype"},  {2, 7, "lat"},
    {2, 8, "lng"},         {2, 9, "hgt"},
}};

// The fields in the order the record carries them.
constexpr std::array<const char*, 17> kRecordOrder = {
    "devicetype", "devicenum", "firmwarever", "boradtype", "boradfirmwarever", "antennatype",
    "lat",        "lng",       "hgt",         "sitenum",   "onlinetime",       "satnum",
    "memfree",    "batterynum", "batterychagre", "temperature", "batteryvoltage"};

std::string ObjectId(const DeviceObject& o) {
  return utils::Sprintf("1.3.6.1.4.1.46017.12.10.15.1.%d.%d.0", o.group, o.item);
}

constexpr char kNoneFound[] = "the agent holds none of the receiver's objects";

std::string ValueText(const platform::snmp::VarBind& var) {
  if (auto text = var.Text()) return *text;
  if (auto number = var.Number()) return *number;
  return "<nil>";
}

}  // namespace

PlgTarqSnmp::PlgTarqSnmp() {
  // The default agent is this machine's: a poller made by a remote manager may not reach it.
  settings_.peers = plgbase::PeerScopeOfThisLoad();
  for (const char* field : kRecordOrder) fields_[field];
}

std::shared_ptr<PlgTarqSnmp> PlgTarqSnmp::Self() {
  return std::static_pointer_cast<PlgTarqSnmp>(shared_from_this());
}

std::vector<utils::KeySetting> PlgTarqSnmp::Keys() {
  return utils::KeysOf({{{std::string(kSnmpAddrKey), utils::SettingKind::kText}, {std::string(kSnmpCommunityKey), utils::SettingKind::kText}, {std::string(plugins::kInputKey), utils::SettingKind::kChannel}, {std::string(plugins::kOutputKey), utils::SettingKind::kChannel}}, plugins::StatusSectionKeys()});
}

Error PlgTarqSnmp::ReloadConf(const SuperValue& conf) {
  Settings next;
  {
    std::lock_guard lock(settings_mu_);
    next = settings_;
  }
  if (const std::string addr = conf.AsString(kSnmpAddrKey); !addr.empty()) {
    std::string host, port;
    // A bad agent address is refused at once rather than failing every poll without a word.
    if (const Error err = platform::net::SplitHostPort(addr, host, port)) return err.Prefixed("snmp-addr: ");
    next.addr = addr;
    next.peers = plgbase::PeerScopeOfThisLoad();
  }
  if (const std::string community = conf.AsString(kSnmpCommunityKey); !community.empty()) {
    next.community = community;
  }
  {
    std::lock_guard lock(settings_mu_);
    settings_ = std::move(next);
  }

  ReloadInputConf(conf.ValueByName(plugins::kInputKey), OnInputSubscribeCallback);
  ReloadOutputConf(conf.ValueByName(plugins::kOutputKey));
  std::weak_ptr<PlgTarqSnmp> weak = Self();
  plgbase::StatusFuncs fns;
  fns.status = [weak] {
    if (const auto self = weak.lock()) self->SendStatus();
  };
  ReloadStatusOConf(plugins::StatusSection(conf), fns);
  return {};
}

bool PlgTarqSnmp::OnInputSubscribeCallback(const Variant&, const std::string&, const Variant&, const Variant&,
                                           const Variant&, bool*) {
  return true;
}

utils::Result<Variant> PlgTarqSnmp::OnObjectNotify(const Variant&, int code, const Variant& data) {
  // Release drops the channels too, so that a released plug-in stops polling the agent.
  return plugins::HandleNotify(
      code, data, [this](const SuperValue& conf) { return ReloadConf(conf); }, [this] { Release(); });
}

Error PlgTarqSnmp::DispatchData(const std::string&, const Variant&, const Variant&, const Variant&) {
  if (IsRelease()) return Error::New("插件已经被释放!");
  return {};
}

plgnet::HttpFaceResult PlgTarqSnmp::OnHttpStatus(plgnet::PlgHttpRec& rec) {
  const int32_t type = rec.QryAsInt("type", 0);
  if (type == 99) {
    // The state of the receiver as the last poll found it, rather than an empty page that
    // cannot tell a silent agent from one that answers.
    LastPoll last;
    {
      std::lock_guard lock(last_mu_);
      last = last_;
    }
    SuperValue record = SuperValue::NewObject();
    record.SetKeyString("agent", last.agent);
    record.SetKeyString("last-poll", last.time);
    record.SetKeyString("outcome", last.time.empty() ? "no poll yet" : last.outcome);
    for (const char* field : kRecordOrder) record.SetKeyString(field, last.values[field]);
    plugins::WriteRecordPage(rec, record);
  } else if (type != 1) {
    PrjHttpUtils::ResponseBodyHtml(rec.RespW, PrjHttpUtils::StatusPageLinks(GetPlugID(), {{"type=99", "status"}}));
  }
  return {};
}

void PlgTarqSnmp::SendStatus() {
  const auto status = StatusOutputEx();
  if (status == nullptr) return;
  status->SendStatusFunc([this](SuperValue& record) { Poll(record); });
}

void PlgTarqSnmp::Poll(SuperValue& record) {
  platform::snmp::ClientOptions options;
  {
    std::lock_guard lock(settings_mu_);
    options.address = settings_.addr;
    options.community = settings_.community;
    options.peers = settings_.peers;
  }
  const std::string agent = options.address;
  platform::snmp::Client client(std::move(options));
  if (const Error err = client.Open()) {
    EndPoll(agent, err.Text(), false);
    return;
  }
  std::lock_guard lock(poll_mu_);
  bool found_any = false;
  for (const DeviceObject& object : kObjects) {
    std::vector<platform::snmp::VarBind> vars;
    // A failed GET ends the poll; what was read so far stays for the next record.
    if (const Error err = client.Get({ObjectId(object)}, vars)) {
      EndPoll(agent, ObjectId(object) + ": " + err.Text(), false);
      return;
    }
    for (const auto& var : vars) found_any = found_any || var.Text() || var.Number();
    if (object.field == nullptr) continue;
    for (const auto& var : vars) fields_[object.field] = ValueText(var);
  }
  record.SetKeyString("plugid", GetPlugID());
  record.SetKeyString("uuid", PrjConf::AppUUID());
  for (const char* field : kRecordOrder) record.SetKeyString(field, fields_[field]);
  EndPoll(agent, found_any ? "ok" : kNoneFound, !found_any);
}

void PlgTarqSnmp::EndPoll(const std::string& agent, const std::string& outcome, bool found_none) {
  bool tell = false;
  {
    std::lock_guard lock(last_mu_);
    last_.time = utils::NowString();
    last_.agent = agent;
    last_.outcome = outcome;
    if (outcome == "ok" || found_none) last_.values = fields_;
    tell = found_none && !told_none_found_;
    if (outcome == "ok") told_none_found_ = false;
    if (tell) told_none_found_ = true;
  }
  // Every object answered as absent: the agent is no receiver's, or the receiver does not run.
  if (tell) utils::AppLog()->WarnTypef("STATE", "[%s] SNMP agent %s holds none of the receiver's objects", GetPlugID(), agent);
}

}  // namespace tarq
