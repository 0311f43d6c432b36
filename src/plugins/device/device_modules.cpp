#include "plugins/device/device_modules.h"

#include "foundation/registry/create_factory.h"
#include "plugins/device/plg_tarq_snmp.h"

namespace tarq {
// The poller reads the agent it is aimed at: without "snmp-addr", the one on this machine.
void RegisterModule() {
  utils::RegisterCreate(
      "gnss.tarq.snmp", CreatePlgTarqSnmpFunc,
      utils::Reads(utils::ForOutsideDoors({{"snmp-addr", utils::PeerForm::kHostPort, kDefaultAgentAddr}}),
                   PlgTarqSnmp::Keys()));
}
}  // namespace tarq
