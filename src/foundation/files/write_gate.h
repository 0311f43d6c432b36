// The write gate: every file written because an outside request asked (an upload and its copy,
// a download a request starts, any other file a plug-in writes for a request) passes it, and
// none lands on a file the host loads or keeps itself, whatever a configured root says.
//
// The host registers its own files at start (the plug-in directory, the configuration file,
// log.xml, the log directory, the identity file, the executable), the loggers the files they
// write, and plug-ins the files they load or keep (resource files, SQLite databases) while they
// are configured. A registration holds while its handle lives.
//
// A write is checked on where it really leads: the target's path with every symbolic link
// resolved (for a path that does not exist yet, its longest existing ancestor resolved and the
// rest appended), against every registered file resolved the same way at the time of the check,
// so a link or a root that leads into the host's files is refused as the files themselves are.
// A target that exists with more than one hard link is refused too: a link count tells nothing
// about where its other names are. Kinds of registration:
//   kFile    the file, and every name made of its path followed by "." or "-" (its numbered
//            generations, journals, temporary siblings), and any name of the same file
//   kDir     the directory and everything below it
//   kPrefix  every path that begins with the text (log files named by a pattern)
// Refusal: "refused: <target> is the host's own <what> (<registered path>)", or "refused:
// <target> has more than one hard link". A writer passes its own registration (a database
// plug-in downloading its own resource file): that one does not count against the write.
//
// Threads: every function may be called from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/core/error.h"

namespace utils {

enum class KeptKind { kFile, kDir, kPrefix };

struct KeptFile {
  KeptKind kind = KeptKind::kFile;
  std::string path;      // as registered, for the refusal
  std::string absolute;  // made absolute against the working directory at registration
  std::string what;      // what it is to the host, for the refusal: "configuration file"
};

using KeptFileHandle = std::shared_ptr<const KeptFile>;

// Registers path (ignored when empty: returns null) until the handle goes.
[[nodiscard]] KeptFileHandle KeepHostFile(KeptKind kind, const std::string& path, const std::string& what);
// The same for the rest of the process.
void KeepHostFileForever(KeptKind kind, const std::string& path, const std::string& what);

// The refusal of a write an outside request asked for at path; none when it may be written.
// own: the writer's own registration, which does not count.
Error CheckRequestWrite(const std::string& path, const KeptFile* own = nullptr);

// The same for the entry name of the open directory dirfd, which is where the write really
// goes whatever path led there; shown names the target in the refusal.
Error CheckRequestWriteAt(int dirfd, const std::string& name, const std::string& shown,
                          const KeptFile* own = nullptr);

// The registrations that hold now.
std::vector<KeptFile> KeptHostFiles();

}  // namespace utils
