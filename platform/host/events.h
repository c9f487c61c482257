// What the host platform's services tell whoever follows the run: the live
// view and the captures. The machine, the console and the file service say
// what happened here and name no listener; the start (start.h) adds the
// listeners. Program thread only.
#ifndef GLINTO_PLATFORM_HOST_EVENTS_H
#define GLINTO_PLATFORM_HOST_EVENTS_H

namespace host {

// What a wait meets before its next byte of standard input.
enum class Input {
  Readable,    // standard input can be read (or its read reports the end)
  WindowEnter  // ENTER was pressed in the live window
};

class Listener {
 public:
  // The screen mode was set (also by a failed mode set), or text mode is back.
  virtual void ModeChanged() {}
  // A point the program passes often: a call of the window routine, a
  // file being written or closed.
  virtual void Checkpoint() {}
  // A wait for ENTER begins (its number counts every wait) or ends.
  virtual void WaitBegins(int number) { (void)number; }
  virtual void WaitEnds() {}
  // Before each byte that a wait reads from standard input: may block until
  // it can be read, or give an ENTER of its own.
  virtual Input AwaitInput() { return Input::Readable; }

 protected:
  ~Listener() = default;
};

// The listeners of the run, told in the order they were added.
class Events {
 public:
  // False when the few places are taken.
  bool Add(Listener& listener);

  void ModeChanged() const;
  void Checkpoint() const {
    for (int i = 0; i < count_; ++i) listeners_[i]->Checkpoint();
  }
  void WaitBegins(int number) const;
  void WaitEnds() const;
  // WindowEnter when a listener gives one; each is asked in turn.
  Input AwaitInput() const;

 private:
  static const int MaxListeners = 4;
  Listener* listeners_[MaxListeners] = {};
  int count_ = 0;
};

// The events of the one machine of the process.
extern Events theEvents;
inline Events& TheEvents() { return theEvents; }

}  // namespace host

#endif
