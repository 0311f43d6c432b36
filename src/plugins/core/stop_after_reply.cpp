#include "plugins/core/stop_after_reply.h"

#include <string>
#include <utility>

#include "foundation/text/secret_text.h"

namespace plgnet {
namespace {

thread_local StopAfterReply* t_scope = nullptr;

}  // namespace

StopAfterReply::StopAfterReply() : outer_(t_scope) { t_scope = this; }

StopAfterReply::~StopAfterReply() {
  t_scope = outer_;
  RunStops();
}

bool StopAfterReply::Defer(std::function<void()> stop) {
  if (t_scope == nullptr) return false;
  t_scope->stops_.push_back(std::move(stop));
  return true;
}

void StopAfterReply::Send(platform::http::ResponseWriter& w) {
  for (const auto& [name, value] : reply_.headers().Fields()) w.Header().Add(name, value);
  const std::string body = utils::MaskSecretText(reply_.body());
  w.Header().Set("Content-Length", std::to_string(body.size()));
  if (!stops_.empty()) w.Header().Set("Connection", "close");
  w.WriteHeader(reply_.status());
  w.Write(body);
  w.Flush();
  RunStops();
}

void StopAfterReply::RunStops() {
  for (auto stops = std::exchange(stops_, {}); auto& stop : stops) stop();
}

}  // namespace plgnet
