// The host platform's start-up configuration, read from the environment.
#ifndef GLINTO_PLATFORM_HOST_CONFIGURATION_H
#define GLINTO_PLATFORM_HOST_CONFIGURATION_H

namespace host {

// Sets up how the run ends (ending.h), reads GLINTO_ADAPTER, GLINTO_DISPLAY
// and GLINTO_CAPTURE once and installs the adapter in the machine; on a bad
// value, or an adapter whose memory this machine cannot give, writes one
// line to standard error and exits with code 2. Every platform call that can come first in
// a run (the VBE calls, the console, the file service, the co-processor
// check) runs it first, so it comes before anything is printed.
void Configure();

}  // namespace host

#endif
