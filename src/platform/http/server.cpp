#include "platform/http/server.h"

#include "platform/http/internal/server_core.h"

namespace platform::http {

Server::Server(ServerOptions options) : core_(std::make_shared<internal::ServerCore>(std::move(options))) {}

Server::~Server() { core_->Stop(true); }

os::Error Server::Start() { return core_->Start(); }

void Server::Stop() { core_->Stop(false); }

os::Error Server::Wait() { return core_->Wait(); }

bool Server::OnServingThread() const { return core_->OnServingThread(); }

std::string Server::Addr() const { return core_->Addr(); }

uint16_t Server::Port() const { return core_->Port(); }

}  // namespace platform::http
