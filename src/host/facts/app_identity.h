// PrjConf: the application identity, one short text that names this host in its status, in
// "$appuuid$" placeholders and towards remote services. It comes, in this order, from the flag
// "app-uuid", from the identity file named by "uuidfile" (a scrambled marker plus a hexadecimal
// id, created with a new random id when missing or not acceptable), or from a CRC-24 checksum of
// the first network hardware address.
//
// The identity file's scrambler key and marker are build settings (PLGHOST_IDENTITY_KEY and
// PLGHOST_IDENTITY_MARKER); files written with other values are replaced on first start, with
// a warning.
//
// The host never replaces a file it did not write: a file that is no small regular file of
// upper-case hexadecimal digits in the shape it writes (a name typed by hand, the configuration
// file given by mistake, a directory, a large file) is left as it is. Such a file, and one that
// cannot be written, leaves this run with a new random identity held in memory only, and a
// warning (type "STATE") names the path and says that the identity is not kept across starts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/config/flag_set.h"

namespace PrjConf {

// Declares "uuidfile" and then "app-uuid" (texts, default empty) on the set.
void CmdFlagPrepareUUIDFileFunc(utils::FlagSet& set);

// Sets the application identity from the flags parsed last (see the header comment).
void MakeAppUUIDByStartupArgs(std::string_view suffix);

// The identity kept in the file name ("app.uuid" when empty); n > 0 asks for that many
// characters. Writes a new identity when the file is missing, empty or an identity file that is
// not acceptable (see the header comment for the files it leaves alone).
std::string MakeAppUUIDByUUIDFile(std::string_view prefix, std::string_view suffix, std::string_view name,
                                  int n);

// prefix-, suffix- (each when not empty), then the checksum of the first hardware address.
std::string MakeAppId(std::string_view prefix, std::string_view suffix);

// The 24-bit checksum (CRC-24 table, initial value 0, no final XOR) of the bytes.
uint32_t Checksum24(std::string_view bytes);

// The identity set last; empty before MakeAppUUIDByStartupArgs.
std::string AppUUID();

}  // namespace PrjConf
