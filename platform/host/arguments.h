// The host program's command line. The DOS program takes none and ignores
// what it is given; the host program answers --help, -h and --version,
// takes -o FILE (--output=FILE, --output FILE) for the picture's name, and
// refuses anything else before the run prints or writes a byte.
#ifndef GLINTO_PLATFORM_HOST_ARGUMENTS_H
#define GLINTO_PLATFORM_HOST_ARGUMENTS_H

#include <string>

namespace host {

// What the command line asks of the run.
struct CommandLine {
  std::string Output;  // the picture's file; empty for GLINTO.BMP in the current folder
};

// The exit code when the command line ends the program: 0 after the usage
// text or the version on standard output (1 when it cannot be written
// there), 2 after one line on standard error for an argument it does not
// know or an option used wrongly. -1 when the run goes on, with `line`
// filled in.
int HandleArguments(int argc, const char* const* argv, CommandLine& line);

}  // namespace host

#endif
