// What the DOS build's file service (files.cpp) offers beyond the file
// calls of platform.h: the clean-up of a run that is broken off.
#ifndef GLINTO_PLATFORM_DOS_FILES_H
#define GLINTO_PLATFORM_DOS_FILES_H

namespace dos {

// For Ctrl-Break: closes and deletes the temporary file of a save that is
// being written, so that the run can end. Returns false, and does nothing,
// while a finished file is being put in place of an older one: those few
// DOS calls must run to their end to leave one whole file under the name.
bool AbandonFile();

}  // namespace dos

#endif
