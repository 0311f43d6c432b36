// PrjDBUtils: the SQLite database file of each registered data-source entry, kept in the write
// gate (foundation/files/write_gate.h) while the entry is registered, with its journal and WAL
// files, so that no write a request asks for lands on a database. The file of a connection
// string is the string itself, or for a "file:" URI its path (before "?" or "#"); ":memory:"
// and in-memory URIs have none. Entries of other drivers keep nothing.
#pragma once

#include <string>

namespace PrjDBUtils {

void KeepDatabaseFile(const std::string& id, const std::string& driver, const std::string& connstring);
void ForgetDatabaseFile(const std::string& id);

// The file a SQLite connection string opens; "" for none.
std::string SqliteFileOf(const std::string& connstring);

}  // namespace PrjDBUtils
