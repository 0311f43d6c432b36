#include "plugins/device/device_modules.h"

#include "foundation/create_factory.h"
#include "plugins/device/plg_tarq_snmp.h"

namespace tarq {
void RegisterModule() { utils::RegisterCreate("gnss.tarq.snmp", CreatePlgTarqSnmpFunc); }
}  // namespace tarq
