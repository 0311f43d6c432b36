#include "host/plugs/item_targets.h"

#include <chrono>
#include <string_view>
#include <vector>

#include "foundation/log/logger.h"
#include "foundation/registry/create_factory.h"
#include "foundation/registry/factory_vars.h"
#include "foundation/variant/sprintf.h"
#include "host/placeholders/placeholders.h"
#include "platform/net/authority.h"
#include "platform/net/local_address.h"
#include "platform/net/socket.h"

namespace plgbase {
namespace {

using namespace std::chrono_literals;

constexpr auto kLookupBound = 2000ms;

// The texts a client may make of a target: as written, then after each further round of
// placeholder expansion (factory variables, then the file-name placeholders and dates), since
// clients expand their targets from none to three times. An expansion can move where the host
// of a URL ends ("$$startup.config-file$$" is a path), so each form is judged.
std::vector<std::string> TargetForms(const std::string& text) {
  constexpr int kRounds = 3;
  std::vector<std::string> forms{text};
  for (int round = 0; round < kRounds; ++round) {
    std::string next = ReplacePlaceholderForFileName(utils::ReplacePlaceholder(forms.back(), "$$", "$$"));
    if (next == forms.back()) break;
    forms.push_back(std::move(next));
  }
  return forms;
}

// The first form of text that reads as an authority, else the error of the text as written.
utils::Error AuthorityError(const std::string& text) {
  const std::vector<std::string> forms = TargetForms(text);
  utils::Error first;
  for (const std::string& form : forms) {
    const utils::Result<std::string> host = TargetHost(form);
    if (!host.err) return {};
    if (!first) first = host.err;
  }
  return first;
}

}  // namespace

utils::Error CheckConfiguredAddresses(const std::string& id, const std::string& type,
                                      const wrapper::SuperValue& conf) {
  const auto declared = utils::DefaultCreateFactory().Declaration(type);
  if (declared == nullptr || !conf) return {};
  std::vector<std::string> keys;
  for (const utils::PeerSetting& peer : declared->peers) keys.push_back(peer.path);
  for (const utils::ListenSetting& listen : declared->listens) keys.push_back(listen.path);
  for (const std::string& key : keys) {
    const std::string written = conf.StringByPath(key);
    if (written.empty()) continue;
    const utils::Error bad = AuthorityError(written);
    if (!bad) continue;
    utils::Error refused = utils::Error::New(utils::Sprintf(
        "[%s] of the type [%s] is refused at configuration: its setting \"%s\" is no address (%s): %s", id,
        type, key, bad.Text(), written));
    utils::AppLog()->WarnTypef("plugs", "%s", refused.Text());
    return refused;
  }
  return {};
}

utils::Result<std::string> TargetHost(std::string_view target) {
  std::string_view authority = target;
  if (const size_t scheme = target.find("://"); scheme != std::string_view::npos) {
    authority = target.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  }
  platform::net::Authority parsed;
  if (utils::Error error = platform::net::ParseAuthority(authority, parsed)) return {std::string(), error};
  return {parsed.host, {}};
}

utils::Error CheckRemoteTargets(const std::string& type, const std::vector<utils::PeerSetting>& peers,
                                const wrapper::SuperValue& conf) {
  for (const utils::PeerSetting& peer : peers) {
    std::string written = conf.StringByPath(peer.path);
    if (written.empty()) written = peer.fallback;  // the plug-in dials its fallback then
    if (written.empty()) continue;
    const std::vector<std::string> forms = TargetForms(written);
    for (size_t i = 0; i < forms.size(); ++i) {
      const std::string& target = forms[i];
      const bool last = i + 1 == forms.size();
      // A text that no client would read as an authority decides nothing, but the last must read.
      const utils::Result<std::string> host = TargetHost(target);
      if (host.err) {
        if (!last) continue;
        return utils::Error::New(
            utils::Sprintf("[%s]类型的插件的目标地址无法确认:%s", type, host.err.Text()));
      }
      const platform::net::LocalHostAnswer answer = platform::net::IsLocalHost(host.value, kLookupBound);
      if (answer.local)
        return utils::Error::New(utils::Sprintf("[%s]类型的插件不能由远程命令指向本机地址:%s", type, target));
      // A form that a client would fail to resolve as well decides nothing, but the last must resolve.
      if (answer.error && last) {
        return utils::Error::New(
            utils::Sprintf("[%s]类型的插件的目标地址无法确认:%s", type, answer.error.Text()));
      }
    }
  }
  return {};
}

}  // namespace plgbase
