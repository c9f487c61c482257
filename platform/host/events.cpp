/*
 * Passes the run's events to listeners held by pointer, which must therefore outlive their use
 * here.
 */
#include "platform/host/events.h"

namespace host {

bool Events::Add(Listener& listener) {
  // With MaxListeners at 4, a fifth Add changes nothing.
  if (count_ == MaxListeners) return false;
  listeners_[count_++] = &listener;
  return true;
}

void Events::ModeChanged() const {
  for (int i = 0; i < count_; ++i) listeners_[i]->ModeChanged();
}

void Events::WaitBegins(int number) const {
  for (int i = 0; i < count_; ++i) listeners_[i]->WaitBegins(number);
}

void Events::WaitEnds() const {
  for (int i = 0; i < count_; ++i) listeners_[i]->WaitEnds();
}

Input Events::AwaitInput() const {
  for (int i = 0; i < count_; ++i) {
    // The first WindowEnter ends the round: later listeners are not asked, and the console skips
    // its read.
    if (listeners_[i]->AwaitInput() == Input::WindowEnter) return Input::WindowEnter;
  }
  return Input::Readable;
}

Events theEvents;

}  // namespace host
