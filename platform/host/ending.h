// What every way of ending a run must undo, in one place: the temporary
// files still being written are removed and the terminal gets back what the
// terminal view took. A normal end, Fatal, the closed window, an exit from
// anywhere and every signal that ends the program come through here.
//
// Everything a signal handler touches is plain static storage and lock-free
// atomics; the handlers call only async-signal-safe functions.
#ifndef GLINTO_PLATFORM_HOST_ENDING_H
#define GLINTO_PLATFORM_HOST_ENDING_H

#include <signal.h>

namespace host::ending {

// Once, before anything else of the run (Start calls it, start.h):
//  - SIGPIPE and SIGXFSZ are ignored: a write to a reader that has gone, or
//    past the file-size limit, fails as a write and takes the normal path
//    of a failed write (console errors are not examined; a file that cannot
//    be written is a failed save);
//  - every other signal that ends a program by default is caught, unless
//    the program was started with it ignored: the handler undoes (below)
//    and the signal then ends the program as it would have;
//  - SIGTSTP and SIGCONT leave and take again the terminal view;
//  - an exit handler undoes at every exit.
void Install();

// A temporary file: its name is removed however the run ends, until it is
// forgotten. Returns a slot, or -1 when every slot is taken or the name is
// too long. Program thread.
int RememberFile(const char* path);
void ForgetFile(int slot);

// Which signals a SignalsHeld holds.
enum class Hold {
  EndSignals,  // the asynchronous ones that end the program
  EverySignal  // every one that can be held, the fault signals too: for
               // stretches of system calls alone, where only a sender can
               // bring those
};

// Holds signals while it lives: the ones that end the program, so that
// none comes between creating a file and remembering it; or every one, so
// that a file being written over is whole before the run may end.
class SignalsHeld {
 public:
  explicit SignalsHeld(Hold hold = Hold::EndSignals);
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// The terminal view's part, three async-signal-safe functions: Restore
// gives the terminal back for good, Suspend gives it back while the program
// is stopped, Resume takes it again when the program goes on. A Restore
// called in a signal handler that interrupted one of them finishes the
// giving back.
struct TerminalHooks {
  void (*Restore)();
  void (*Suspend)();
  void (*Resume)();
};
// Null while no terminal view is shown.
void SetTerminal(const TerminalHooks* hooks);

// Removes every remembered file and gives the terminal back. Async-signal-
// safe; the first call does it, and a call in a signal handler that
// interrupted it on the same thread does it all again; later calls return
// at once, and one on another thread meanwhile waits a moment for it.
void UndoAll();

}  // namespace host::ending

#endif
