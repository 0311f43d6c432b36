// app: every command-line flag of the host in one table, with its default and meaning.
//
// DeclareHostFlags makes the table the process's flags (utils::SetProcessFlags), so that each
// component's pass over the arguments skips the other components' flags with their values,
// whichever form they are written in (-name value, -name=value, --name value).
//
// CheckCommandLine reads the arguments once with every flag: whether -h, -help or --help asked
// for the usage, whether -V, -version or --version asked for the version, and one note per
// argument that no flag takes ("unknown flag -cmd-adr", a value that does not read, marked
// "(the value is not used)", a flag without its value, an argument that ends the flags; a lone
// argument naming a file is the configuration file of "/sys/reload", not a fault), each note
// given once. PrintHostUsage writes "Usage of <program>:" and one entry per flag with its
// default; PrintHostVersion the version line.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "foundation/config/flag_set.h"

namespace app {

void DefineHostFlags(utils::FlagSet& set);
void DeclareHostFlags();

struct CommandLineCheck {
  bool help = false;
  bool version = false;  // -V or -version (--version) was given
  std::vector<std::string> notes;
};

// args without the program path.
CommandLineCheck CheckCommandLine(std::span<const std::string> args);

void PrintHostUsage(const std::string& program, std::ostream& out);
// "plghost <version>, build time <14 digits>, debug mode <n>" and a line feed.
void PrintHostVersion(std::ostream& out);

}  // namespace app
