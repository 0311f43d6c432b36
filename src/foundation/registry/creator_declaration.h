// CreatorDeclaration: what a plug-in type declares where its creator is registered
// (create_factory.h), for the doors that load items from outside the configuration files.
//
// outside_doors: whether those doors may create or configure plug-ins of the type at all; a type
// that does not say so is the operator's alone (configuration files and flags).
// peers: the settings of its configuration that name a peer it connects to (every type that
// dials a configured address declares them, the operator's own too), each with the path
// in the item's "conf" (dotted), the form of its value and the target the plug-in falls back to
// when the setting is absent or empty ("": it connects nowhere then). A check of a target judges
// a missing setting by that fallback.
// paths: the settings of its configuration that name a file or directory, each with its class
// (PathClass): what requests may do there, and what the write gate (foundation/files/
// write_gate.h) holds of it. "[]" in a path stands for every element of a list.
// listens: the settings that give an address it listens on ("host:port"), each with the path
// in "conf" and the address it listens on without it ("": none); a remote manager's item may
// name only ports the operator allowed.
// keys: every setting of "conf" the type reads, each with the kind of value it reads it as
// (SettingKind); none when the type declares nothing of its settings. The host checks each
// configuration against them before applying it (host/plugs/conf_check.h): a value that does not
// read as its kind is refused or warned about, a key no declaration names is warned about.
// A member of an object setting is declared as "key.member", of every element of a list as
// "key[].member"; an object or list whose members no key declares is free-form.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace utils {

enum class PeerForm { kHostPort, kUrl };

struct PeerSetting {
  std::string path;
  PeerForm form = PeerForm::kHostPort;
  std::string fallback;
};

enum class PathClass {
  kServed,      // a directory whose files requests read; without the setting nothing is served
  kUploadRoot,  // a directory below which requests store files; without it nothing is stored,
                // and every file stored passes the write gate
  kKept,        // a file the plug-in loads or keeps itself: in the write gate while configured,
                // so no request writes it (the plug-in's own download of it excepted)
};

struct PathSetting {
  std::string path;
  PathClass kind = PathClass::kKept;
};

struct ListenSetting {
  std::string path;
  std::string fallback;
};

// How a setting's value is read; what the host does with one that does not read is in
// host/plugs/conf_check.h.
enum class SettingKind {
  kText,      // a text (a number or true/false reads as its own text)
  kInteger,   // a whole number: a JSON number without a fraction, or a text of one
  kSeconds,   // a whole number of seconds, read as kInteger
  kNumber,    // a number, with a fraction or not, or a text of one
  kBool,      // true or false: JSON true/false, 0 or 1, or the texts "true"/"false", "1"/"0", "yes"/"no"
  kSize,      // bytes: a whole number, or a text as utils::ParseSizeText reads it ("10M", "5 MB")
  kLogLevel,  // a level name (runtime/log/log_record.h, LogLevelOfName)
  kLevelOp,   // how records are compared with the level: "=", "<", "<=", ">", ">="
  kChannel,   // a channel section: the target's id as a text, or an object of the channel keys
              // (id, topic, topic-prefix, templ, tag, interval)
  kTargetId,  // the id of another item (a text)
  kObject,    // an object
  kList,      // an array
  kAny,       // any value: the plug-in reads what it finds
  kAccepted,  // taken and not read: a setting of another version that changes nothing
};

struct KeySetting {
  std::string path;
  SettingKind kind = SettingKind::kText;
};

struct CreatorDeclaration {
  bool outside_doors = false;
  std::vector<PeerSetting> peers;
  std::vector<PathSetting> paths;
  std::vector<ListenSetting> listens;
  std::optional<std::vector<KeySetting>> keys;
};

// The declaration with the keys the type reads.
inline CreatorDeclaration Reads(CreatorDeclaration declaration, std::vector<KeySetting> keys) {
  declaration.keys = std::move(keys);
  return declaration;
}

// Keys joined: a type's own and those of the parts it is made of.
inline std::vector<KeySetting> KeysOf(std::initializer_list<std::vector<KeySetting>> parts) {
  std::vector<KeySetting> out;
  for (const std::vector<KeySetting>& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A type that only the operator may create or configure.
inline CreatorDeclaration OperatorOnly() { return {}; }

// A type that the outside doors may create and configure, with the settings that name its peers
// and those that give its listen addresses.
inline CreatorDeclaration ForOutsideDoors(std::vector<PeerSetting> peers = {},
                                          std::vector<ListenSetting> listens = {}) {
  return {true, std::move(peers), {}, std::move(listens), std::nullopt};
}

// A type that only the operator may create or configure, with the settings that name its peers
// (read at configuration as every peer setting is: an address that does not read is refused).
inline CreatorDeclaration OperatorOnlyWithPeers(std::vector<PeerSetting> peers) {
  return {false, std::move(peers), {}, {}, std::nullopt};
}

// A type that only the operator may create or configure, with the settings that name its files.
inline CreatorDeclaration OperatorOnlyWithPaths(std::vector<PathSetting> paths) {
  return {false, {}, std::move(paths), {}, std::nullopt};
}

}  // namespace utils
