// The recorder: writes the adapter that the platform offers to ADAPTER.VBE
// (its records, as VBE functions 4F00h and 4F01h give them) and returns the
// program's exit code. Each platform's entry calls it.
#ifndef GLINTO_TOOLS_VBEREC_H
#define GLINTO_TOOLS_VBEREC_H

int RecordAdapter();

#endif
