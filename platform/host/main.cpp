// The host program: its command line first, then the run that both builds
// share (the DOS program goes straight to the run).
#include "app/run.h"
#include "platform/host/arguments.h"

int main(int argc, char** argv) {
  int code = host::HandleArguments(argc, argv);
  if (code >= 0) return code;
  return RunProgram();
}
