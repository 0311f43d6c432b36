// Where a log file goes when it is moved aside (at its first line after a start, or when it
// reached its size limit), so that a crash loop of any length keeps the logs that explain it.
//
// A run has "lived" once it ran for kRunLivedFor. The lines of runs that lived are kept in the
// long generations N.1 (newest) .. N.100; the lines of runs that did not are kept in the short
// generations N.short.1 .. N.short.<kShortGenerations>, each cut to its first kShortKeepBytes
// (at a line end): the first lines of each failing run. Quick restarts then rotate only the
// short set and never push the last run that lived out of the long one. Disk use per file name:
// the live file, 100 long generations of at most the size limit each, and kShortGenerations
// times kShortKeepBytes.
//
// Which run wrote the file N: this run when its writer says so (a file it filled up to its size
// limit) or when N was modified more than a second after this run started (short while this
// run is younger than kRunLivedFor); otherwise its modification time tells: from the previous
// run's start on (less a second, for the coarse file clock), the previous run (short when it
// did not live); before that, an earlier run whose fate is unknown (long). The host tells at its start what
// it knows of the previous run (SetPreviousRun); until then, and when nothing is known, every file goes to
// the long set.
//
// Threads: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/error.h"
#include "foundation/variant/date_time.h"

namespace utils {

inline constexpr Duration kRunLivedFor = 60 * Second;
inline constexpr int kShortGenerations = 20;
inline constexpr int64_t kShortKeepBytes = 64 * 1024;
inline constexpr char kShortGenerationSet[] = ".short";

struct PreviousRun {
  bool known = false;  // false: no record of a previous run
  Time started;        // when it started
  bool lived = true;   // whether it ran for kRunLivedFor
};

// Tells what is known of the previous run; this run counts as started now.
void SetPreviousRun(const PreviousRun& previous);

// Moves the existing file path aside into the set of generations of the run that wrote it
// (this_run: the caller's writer filled it in this run); a missing file is no error. The error
// of moving path itself.
Error RotateLogFile(const std::string& path, bool this_run);

}  // namespace utils
