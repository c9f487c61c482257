#include "platform/host/ending.h"

#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace host::ending {

namespace {

// Signals whose default action ends the program, apart from SIGKILL and
// SIGSTOP, which cannot be caught, and SIGPIPE and SIGXFSZ, which are
// ignored. The real-time signals are added at Install.
const int Asynchronous[] = {SIGHUP,    SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
                            SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
// Raised by the instruction that faults; on the thread that runs it.
const int Synchronous[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

const int MaxFiles = 8;
const size_t MaxPath = 4096;
struct FileSlot {
  std::atomic<bool> Used{false};
  char Path[MaxPath];
};
FileSlot files[MaxFiles];

std::atomic<const TerminalHooks*> terminal{nullptr};
// The thread of the first UndoAll (0 before it), and whether it is done.
std::atomic<pid_t> undoer{0};
std::atomic<bool> undone{false};

struct sigaction previous[NSIG];
sigset_t held;  // the asynchronous end signals and the stop and continue signals

void Pause(long nanoseconds) {
  timespec pause = {0, nanoseconds};
  ::nanosleep(&pause, nullptr);
}

bool IsSynchronous(int sig) {
  for (int s : Synchronous) {
    if (s == sig) return true;
  }
  return false;
}

void OnEnd(int sig, siginfo_t* info, void*) {
  int saved = errno;
  UndoAll();
  ::sigaction(sig, &previous[sig], nullptr);
  // A fault of an instruction comes back when the instruction runs again,
  // now under the earlier action (the default, or a sanitizer's report).
  // Any other signal is raised again; it arrives as this handler returns.
  bool fault = IsSynchronous(sig) && info && info->si_code > 0 && info->si_code != SI_KERNEL;
  if (!fault) ::raise(sig);
  errno = saved;
}

void OnStop(int, siginfo_t*, void*) {
  int saved = errno;
  const TerminalHooks* hooks = terminal.load();
  if (hooks) hooks->Suspend();
  // Stop as the default action would; SIGCONT goes on from here.
  struct sigaction stop = {};
  stop.sa_handler = SIG_DFL;
  ::sigaction(SIGTSTP, &stop, nullptr);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
  ::raise(SIGTSTP);
  struct sigaction again = {};
  again.sa_sigaction = OnStop;
  again.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&again.sa_mask);
  ::sigaction(SIGTSTP, &again, nullptr);
  // Also when the stop did not happen (a process group without a shell to
  // continue it ignores stops from the terminal).
  hooks = terminal.load();
  if (hooks) hooks->Resume();
  errno = saved;
}

void OnContinue(int, siginfo_t*, void*) {
  int saved = errno;
  const TerminalHooks* hooks = terminal.load();
  if (hooks) hooks->Resume();
  errno = saved;
}

void AtExit() { UndoAll(); }

// Catches `sig` with `handler`, unless the program was started with it
// ignored (nohup, a background job of a shell without job control).
void Catch(int sig, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction old;
  if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, &previous[sig]);
}

}  // namespace

void Install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  sigemptyset(&held);
  for (int sig : Asynchronous) {
    Catch(sig, OnEnd);
    sigaddset(&held, sig);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    Catch(sig, OnEnd);
    sigaddset(&held, sig);
  }
  for (int sig : Synchronous) Catch(sig, OnEnd);
  Catch(SIGTSTP, OnStop);
  Catch(SIGCONT, OnContinue);
  sigaddset(&held, SIGTSTP);
  sigaddset(&held, SIGCONT);
  std::atexit(AtExit);
}

int RememberFile(const char* path) {
  size_t length = ::strlen(path);
  if (length >= MaxPath) return -1;
  for (int slot = 0; slot < MaxFiles; ++slot) {
    if (files[slot].Used.load()) continue;
    ::memcpy(files[slot].Path, path, length + 1);
    files[slot].Used.store(true);  // the name is complete before a handler may look
    return slot;
  }
  return -1;
}

void ForgetFile(int slot) {
  if (slot >= 0 && slot < MaxFiles) files[slot].Used.store(false);
}

SignalsHeld::SignalsHeld(Hold hold) {
  sigset_t every;
  sigfillset(&every);
  ::pthread_sigmask(SIG_BLOCK, hold == Hold::EverySignal ? &every : &held, &old_);
}

SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

void SetTerminal(const TerminalHooks* hooks) { terminal.store(hooks); }

void UndoAll() {
  if (undone.load()) return;
  pid_t self = ::gettid();
  pid_t first = 0;
  if (!undoer.compare_exchange_strong(first, self) && first != self) {
    // Another thread is at it (a crash on a view's thread while the program
    // thread handles a signal): give it a moment to finish.
    for (int i = 0; i < 250 && !undone.load(); ++i) Pause(2000000);
    return;
  }
  // The first call, or a signal handler that interrupted it on this thread:
  // the interrupted one may have stopped anywhere, so all of it again.
  for (FileSlot& file : files) {
    if (file.Used.load()) ::unlink(file.Path);
  }
  if (const TerminalHooks* hooks = terminal.load()) hooks->Restore();
  undone.store(true);
}

}  // namespace host::ending
