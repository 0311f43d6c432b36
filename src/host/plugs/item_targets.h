// plgbase: the check of the targets that an item of a remote manager gives a plug-in, for the
// item policy (item_policy.h): a remote manager may not aim a client or forwarder at this machine.
//
// Each type declares the settings that name its peers where its creator is registered
// (foundation/registry/creator_declaration.h): a path in the item's "conf" with a host:port or a URL, and
// the target the plug-in falls back to without it. A setting that is absent or empty is judged by
// that fallback; with none, it sets no target. The host of the target (user information and
// brackets dropped; a missing host is every local address; a text the clients would not read as
// an authority is refused as unresolvable) is resolved, for at most 2 s, as
// written and after each round of placeholder expansion a client may apply (factory variables,
// file-name placeholders and dates), and refused when one of them stands for this machine
// (platform/net/local_address.h):
// "[%s]类型的插件不能由远程命令指向本机地址:%s" with the type and the target; a name that does
// not resolve in time, or at all, once fully expanded is refused too:
// "[%s]类型的插件的目标地址无法确认:%s" with the type and the lookup's error. What the text
// expands to later (a time of day) or resolves to later is kept off this machine where the
// plug-in connects (item_policy.h, PeerScopeOfThisLoad).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.h"
#include "foundation/registry/creator_declaration.h"
#include "wrapper/super_value.h"

namespace plgbase {

// The refusal for the first of the peer settings of type whose target in conf stands for this
// machine or cannot be resolved; none when every target is another host's.
utils::Error CheckRemoteTargets(const std::string& type, const std::vector<utils::PeerSetting>& peers,
                                const wrapper::SuperValue& conf);

// Every declared peer and listen setting of type (the item's "conf") as the clients and
// listeners read it: a value whose authority does not read (platform/net/authority.h: a colon
// outside brackets, unbalanced brackets, text after "]" but ":port", brackets around no IPv6
// address, two ports) as written nor after its placeholders are expanded is refused at
// configuration, before anything is made, with the line and the error "[<id>] of the type
// [<type>] is refused at configuration: its setting "<key>" is no address (<why>): <value>" (the
// value last: a secret masked in it takes no text after it along).
// An empty port ("http://host:/") is the scheme's default and reads.
utils::Error CheckConfiguredAddresses(const std::string& id, const std::string& type, const wrapper::SuperValue& conf);

// The host of a target: "host:port", "host", "[v6]:port" or a URL "scheme://user@host:port/...",
// its authority read as the clients read it (platform/net/authority.h); the reader's error for
// a text that is no authority ("::1:80", "[::1]x").
utils::Result<std::string> TargetHost(std::string_view target);

}  // namespace plgbase
