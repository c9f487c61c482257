// VBEREC for the host: the start of the host platform, then the recording
// of tools/vberec.cpp, whose own main is built as RecordAdapter here (the
// DOS program VBEREC.COM goes straight to it).
#include "platform/host/start.h"

int RecordAdapter();

int main() {
  host::Start();
  return RecordAdapter();
}
