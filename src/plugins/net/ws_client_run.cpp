#include "plugins/net/ws_client_run.h"

#include <utility>

#include "foundation/log/logger.h"

namespace plugins {

WsClientRun::WsClientRun(std::shared_ptr<zuknet::WsHttpClt> clt) : clt_(std::move(clt)) {
  if (const utils::Error err = loop_.Start("ws-client", [c = clt_] { c->Start(); }))
    utils::AppLog()->WarnTypef(clt_->LogTypeStr, "%s", err.Text());
}

void WsClientRun::Stop() {
  clt_->Stop();
  if (!loop_.Joinable()) return;
  if (loop_.IsCurrent()) {
    loop_.Detach();
  } else {
    loop_.Join();
  }
}

}  // namespace plugins
