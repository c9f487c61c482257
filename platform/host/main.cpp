// The host program: its command line first, then the start of the host
// platform and the run that both builds share (the DOS program goes
// straight to the run and ignores its command line).
#include <string>

#include "app/run.h"
#include "platform/host/arguments.h"
#include "platform/host/console.h"
#include "platform/host/escaped.h"
#include "platform/host/files.h"
#include "platform/host/start.h"

namespace {

// The name the program saves its picture under, whatever -o says.
const char PictureName[] = "GLINTO.BMP";

}  // namespace

int main(int argc, char** argv) {
  host::CommandLine line;
  int code = host::HandleArguments(argc, argv, line);
  if (code >= 0) return code;
  host::Start();
  const std::string picture = host::Escaped(line.Output.empty() ? PictureName : line.Output);
  if (!line.Output.empty()) host::MapFile(PictureName, line.Output);
  host::SetWaitHints({"show the plan view", "trace the picture", "write " + picture});
  code = RunProgram();
  // The program's own line names GLINTO.BMP; this one says which file that was.
  const std::string why = host::MappedFileFailure();
  if (!why.empty()) {
    const std::string message = "glinto: cannot write " + picture + ": " + why + "\n";
    host::WriteError(message.data(), message.size());
  }
  return code;
}
