// The start of the host platform: one call in each host program's entry,
// before the program's first platform call.
#ifndef GLINTO_PLATFORM_HOST_START_H
#define GLINTO_PLATFORM_HOST_START_H

namespace host {

// Sets up how the run ends (ending.h), reads GLINTO_ADAPTER, GLINTO_DISPLAY
// and GLINTO_CAPTURE, installs the adapter in the machine and has the
// captures and the live display listen to the run (events.h); on a bad
// value, or an adapter whose memory this machine cannot give, writes one
// line to standard error and exits with code 2, before anything is printed.
// Later calls do nothing (tests start it in each of their fixtures).
void Start();

}  // namespace host

#endif
