#include "host/bases/plgbasev0_funcs.h"

#include "host/channels/inner_ex.h"
#include "host/channels/inner_output.h"
#include "host/facts/build_info.h"
#include "host/placeholders/placeholders.h"
#include "host/plugs/plug_caps.h"
#include "host/plugs/plug_registry.h"

namespace plgbasev0 {

HostFuncs& Funcs() {
  static HostFuncs funcs;
  return funcs;
}

void RegisterModule() {
  HostFuncs& f = Funcs();
  f.FindPluginByIDFunc = plgbase::FindPluginByID;
  f.GetSubscribeFromValFunc = plgbase::GetSubscribeFromVal;
  f.NewInnerExFunc = plgbase::NewInnerEx;
  f.NewInnerOutputFunc = plgbase::NewInnerOutput;
  f.PlgCheckReloadFromJSONFunc = plgbase::PlgCheckReloadFromJSON;
  f.GetBuildTimeFunc = [] { return plgbase::BuildTime(); };
  f.PlugIsReleasedFunc = plgbase::PlugIsReleased;
  f.ReplacePlaceholderFunc = plgbase::ReplacePlaceholder;
  f.ReplacePlaceholderForFileNameFunc = plgbase::ReplacePlaceholderForFileName;
}

}  // namespace plgbasev0
