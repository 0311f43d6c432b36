// plgbase: the host's own files, registered into the write gate (foundation/files/write_gate.h)
// once at start, so that no write a request asks for lands on them whatever a root says: the
// plug-in directory "plugs", the configuration file of -config-file, log.xml beside the
// executable and in the working directory, the log directory (dump and fatal-output files),
// the identity file of -uuidfile, the executable itself and the working directory's lock file
// (app/workdir_lock.h). The loggers, the database plug-ins
// and the data sources register the files they write or load themselves.
#pragma once

namespace plgbase {

void KeepTheHostsFiles();

}  // namespace plgbase
