// VBEREC for the host: the start of the host platform, then the recording.
#include "platform/host/start.h"
#include "tools/vberec.h"

int main() {
  host::Start();
  return RecordAdapter();
}
