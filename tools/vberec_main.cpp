// VBEREC.COM's entry: the DOS start-up has set up the platform already.
#include "tools/vberec.h"

int main() { return RecordAdapter(); }
