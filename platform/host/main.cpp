// The host program: its command line first, then the start of the host
// platform and the run that both builds share (the DOS program goes
// straight to the run).
#include "app/run.h"
#include "platform/host/arguments.h"
#include "platform/host/start.h"

int main(int argc, char** argv) {
  int code = host::HandleArguments(argc, argv);
  if (code >= 0) return code;
  host::Start();
  return RunProgram();
}
