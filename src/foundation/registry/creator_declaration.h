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
#pragma once

#include <string>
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

struct CreatorDeclaration {
  bool outside_doors = false;
  std::vector<PeerSetting> peers;
  std::vector<PathSetting> paths;
  std::vector<ListenSetting> listens;
};

// A type that only the operator may create or configure.
inline CreatorDeclaration OperatorOnly() { return {}; }

// A type that the outside doors may create and configure, with the settings that name its peers
// and those that give its listen addresses.
inline CreatorDeclaration ForOutsideDoors(std::vector<PeerSetting> peers = {},
                                          std::vector<ListenSetting> listens = {}) {
  return {true, std::move(peers), {}, std::move(listens)};
}

// A type that only the operator may create or configure, with the settings that name its peers
// (read at configuration as every peer setting is: an address that does not read is refused).
inline CreatorDeclaration OperatorOnlyWithPeers(std::vector<PeerSetting> peers) {
  return {false, std::move(peers), {}, {}};
}

// A type that only the operator may create or configure, with the settings that name its files.
inline CreatorDeclaration OperatorOnlyWithPaths(std::vector<PathSetting> paths) {
  return {false, {}, std::move(paths), {}};
}

}  // namespace utils
