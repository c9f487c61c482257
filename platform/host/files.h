// The host's file service, as far as the rest of the host platform sees it.
//
// Every file is written under a temporary name (".glinto-" and six random
// characters) in its own folder. It takes its real name only when every
// write succeeded and the file is on the disk: synced, closed, renamed, and
// the folder synced after the rename. So a failed or interrupted save never
// destroys an older file or leaves a short one behind, and the temporary
// name is removed however the run ends.
//
// An existing file of that name whose mode grants no write permission (the
// counterpart of DOS's read-only attribute; for root too) or that the user
// may not write is not replaced: the file cannot be created. A symbolic link
// of that name is replaced by the new file; what it points at stays.
#ifndef GLINTO_PLATFORM_HOST_FILES_H
#define GLINTO_PLATFORM_HOST_FILES_H

#include <cstddef>
#include <string>

namespace host {

// Writes `size` bytes as the whole new content of `path`, in the way above;
// on failure `error` says why.
bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string& error);

}  // namespace host

#endif
