// tarq::PlgTarqSnmp ("gnss.tarq.snmp"): the state of the GNSS receiver the host runs on, read
// from the receiver's SNMP agent and published as the plug-in's status record.
//
// The poll runs at each report of the status channel (when its target can take the record),
// so the status interval ("status-o" / "status_o", key "interval") is the poll interval. A poll GETs the eighteen objects
// 1.3.6.1.4.1.46017.12.10.15.1.<group>.<item>.0 (groups 1 and 2, items 1 to 9) one at a time and
// keeps each answer in its field: an OCTET STRING as its bytes, a number in decimal, any other
// value as "<nil>". Only after all eighteen succeeded does the record get "plugid", "uuid" and
// the seventeen kept fields (group 1 item 9 is read and kept nowhere), each a JSON string; a
// failed GET ends the poll and the record goes out without them, while the fields read so far
// are kept for the next record.
//
// Configuration, in this order: "snmp-addr" (the agent, host:port, default 127.0.0.1:161),
// "snmp-community" (the read community, default "kestov"; masked in the change log), "input"
// (subscription whose data is not used), "output" (a channel that is never sent on),
// "status-o" / "status_o" (the status channel). An "snmp-addr" that is not host:port is refused
// and nothing is applied. The agent is polled within the peers of the load that set its address
// (host/plugs/item_policy.h), the default address within those of the load that made the plug-in.
//
// Release (notify code 1, or Close) releases the channels, which ends the polling at the next
// status run; DispatchData then answers "插件已经被释放!".
//
// Threads: the poll runs in the status task's thread; polls of one plug-in never overlap, and
// configuration may run meanwhile (the next poll uses the new settings).
#pragma once

#include <vector>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/core/error.h"
#include "foundation/registry/creator_declaration.h"
#include "foundation/registry/object_caps.h"
#include "foundation/variant/variant.h"
#include "host/bases/plg_base.h"
#include "host/plugs/plug_caps.h"
#include "http/http_faces.h"
#include "platform/net/local_address.h"
#include "plugins/common/plugin_support.h"
#include "wrapper/super_value.h"

namespace tarq {

inline constexpr const char* kDefaultAgentAddr = "127.0.0.1:161";
inline constexpr const char* kDefaultCommunity = "kestov";

class PlgTarqSnmp : public plgbase::PlgBase,
                    public wrapper::IReloadConf,
                    public utils::IObjectNotify,
                    public plgbase::IDispatchData,
                    public plgnet::IHttpStatus {
 public:
  PlgTarqSnmp();

  static constexpr std::string_view kSnmpAddrKey = "snmp-addr";
  static constexpr std::string_view kSnmpCommunityKey = "snmp-community";
  static std::vector<utils::KeySetting> Keys();  // the keys ReloadConf reads (declared where it registers)
  utils::Error ReloadConf(const wrapper::SuperValue& conf) override;
  utils::Result<utils::Variant> OnObjectNotify(const utils::Variant& sender, int code,
                                               const utils::Variant& data) override;
  utils::Error DispatchData(const std::string& topic, const utils::Variant& sender,
                            const utils::Variant& data, const utils::Variant& tag) override;
  // "type" 99: the last poll's record (agent, time, outcome, values); 1: nothing; otherwise a
  // page with a link to "status?type=99".
  plgnet::HttpFaceResult OnHttpStatus(plgnet::PlgHttpRec& rec) override;

  // One poll into record (the status channel's filler).
  void Poll(wrapper::SuperValue& record);
  // The input subscription's callback: takes every message and uses none.
  static bool OnInputSubscribeCallback(const utils::Variant& sender, const std::string& topic,
                                       const utils::Variant& subscriber, const utils::Variant& data,
                                       const utils::Variant& tag, bool* stop);

 private:
  struct Settings {
    std::string addr = kDefaultAgentAddr;
    // Of addr: the scope of the load that configured it, for the default the one that made the
    // plug-in.
    platform::net::PeerScope peers = platform::net::PeerScope::kAny;
    std::string community = kDefaultCommunity;
  };

  std::shared_ptr<PlgTarqSnmp> Self();
  void SendStatus();

  std::mutex settings_mu_;  // guards settings_
  Settings settings_;
  // What the status face shows of the last poll: when it ran, against which agent, how it
  // ended ("ok", the error that ended it, or that the agent holds none of the objects) and the
  // values kept after it.
  struct LastPoll {
    std::string time;
    std::string agent;
    std::string outcome;
    std::map<std::string, std::string, std::less<>> values;
  };
  // Ends a poll: keeps what the status face shows and logs a poll that found none of the
  // objects once, until a poll finds one again.
  void EndPoll(const std::string& agent, const std::string& outcome, bool found_none);

  std::mutex poll_mu_;  // one poll at a time; guards fields_
  std::map<std::string, std::string, std::less<>> fields_;
  std::mutex last_mu_;  // guards last_ and told_none_found_; never held across a poll's requests
  LastPoll last_;
  bool told_none_found_ = false;
};

inline utils::Result<utils::ObjectRef> CreatePlgTarqSnmpFunc(const utils::VariantList& args) {
  return plugins::MakePlugin<PlgTarqSnmp>(args);
}

}  // namespace tarq
