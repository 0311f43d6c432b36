// plgnet: module initialisation of the control service, called at the top of main after the
// host's own module: registers the creator of "net.http.plgctrl".
#pragma once

namespace plgnet {

void RegisterPlgCtrlModule();

}  // namespace plgnet
