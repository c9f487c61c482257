// The host's file service, as far as the rest of the host platform sees it.
#ifndef GLINTO_PLATFORM_HOST_FILES_H
#define GLINTO_PLATFORM_HOST_FILES_H

namespace host {

// Removes the temporary files of every file still open for writing, so that
// a run ended early leaves no partial file behind.
void RemoveUnfinishedFiles();

}  // namespace host

#endif
