// The host program's command line. The DOS program takes none and ignores
// what it is given; the host program answers --help, -h and --version, and
// refuses anything else before the run prints or writes a byte.
#ifndef GLINTO_PLATFORM_HOST_ARGUMENTS_H
#define GLINTO_PLATFORM_HOST_ARGUMENTS_H

namespace host {

// The exit code when the command line ends the program: 0 after the usage
// text or the version on standard output, 2 after one line on standard
// error for an argument it does not know. -1 when there are no arguments
// and the run goes on.
int HandleArguments(int argc, const char* const* argv);

}  // namespace host

#endif
