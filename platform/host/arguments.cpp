/*
 * Decides from the command line alone whether the run starts. Options are matched by their exact
 * text and count only when they stand alone; what is not accepted gets one line on standard error.
 * The function keeps no state and does not end the program itself: it returns an exit code, or -1
 * to go on, and the caller has to act on it.
 */
#include "platform/host/arguments.h"

#include <cstdio>
#include <cstring>

#ifndef GLINTO_VERSION
#error "GLINTO_VERSION comes from the build (the project's version)"
#endif

namespace host {

namespace {

// One string joined from adjacent literals. It is written with fputs, not as a printf pattern, so
// a percent sign in it would need no doubling.
const char Usage[] =
    "Usage: glinto [--help | --version]\n"
    "\n"
    "Traces a built-in scene of six spheres and one light on a simulated VESA\n"
    "adapter, exactly as the DOS program GLINTO.COM does on a real one, and\n"
    "writes the picture to GLINTO.BMP in the current folder.\n"
    "\n"
    "The run lists the adapter and its modes and prompts \"Press ENTER\". Each\n"
    "ENTER is one line of standard input (its text is ignored), or Return pressed\n"
    "in the live window.\n"
    "  1st ENTER  shows the plan view: the scene from above, with two sample rays\n"
    "  2nd ENTER  clears the screen and traces the picture in four passes\n"
    "  3rd ENTER  writes GLINTO.BMP (640 x 480, 24 bits) and ends the run\n"
    "At the end of standard input every wait returns at once: glinto </dev/null\n"
    "\n"
    "Settings (environment variables):\n"
    "  GLINTO_ADAPTER=NAME|FILE  the simulated card: a profile (default, no-vbe,\n"
    "                            no-112h, ...) or a file recorded by VBEREC.COM\n"
    "  GLINTO_CAPTURE=FOLDER     a PNG of the screen at each graphics wait\n"
    "  GLINTO_DISPLAY=WHERE      window, terminal or none (unset: what is there)\n"
    "  GLINTO_COLORS=24bit|256   the terminal view's colours (unset: COLORTERM)\n"
    "\n"
    "Exit codes:\n"
    "  0    the picture was written\n"
    "  1    the display could not be set up, or GLINTO.BMP could not be written\n"
    "  2    an unknown argument or a bad setting (one line on standard error)\n"
    "  130  the live window was closed: no picture written\n"
    "  255  no numeric co-processor\n"
    "\n"
    "Options:\n"
    "  -h, --help  this text\n"
    "  --version   the version\n"
    "\n"
    "More in glinto(1).\n";

}  // namespace

int HandleArguments(int argc, const char* const* argv) {
  // Also covers an argc of 0, where argv[1] must not be read.
  if (argc <= 1) return -1;
  const char* first = argv[1];
  if (argc == 2 && (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0)) {
    std::fputs(Usage, stdout);
    return 0;
  }
  // GLINTO_VERSION has to be a string literal, since it is joined to its neighbours at compile
  // time.
  if (argc == 2 && std::strcmp(first, "--version") == 0) {
    std::fputs("glinto " GLINTO_VERSION "\n", stdout);
    return 0;
  }
  // The first argument not understood is the one named.
  bool known = std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 ||
               std::strcmp(first, "--version") == 0;
  // A known option gets here only with something after it, because alone it has returned above, so
  // argv[2] exists. "--version now" names "now" as unexpected; "now --version" names "now" as
  // unknown.
  std::fprintf(stderr, "glinto: %s \"%s\"; see glinto --help\n",
               known ? "unexpected argument" : "unknown argument", known ? argv[2] : first);
  return 2;
}

}  // namespace host
