// Where a wait for ENTER ends its line, the same on every platform.
//
// A line ends at LF or at CR: the console of DOS (and of its emulators)
// gives a one-byte read the CR of ENTER but no LF after it. Nothing past the
// line end is waited for, so the LF of a CR LF pair is left where it is and
// passed over as the first byte of the next wait: a CR LF pair is one line
// end. Freestanding: the DOS programs use it as the host does.
#ifndef GLINTO_PLATFORM_LINE_END_H
#define GLINTO_PLATFORM_LINE_END_H

class LineEnds {
 public:
  // A wait begins.
  void Begin() {
    skipLf_ = endedWithCr_;
    endedWithCr_ = false;
  }
  // The wait read `byte`: true when the byte ends its line.
  bool Ends(char byte) {
    bool pairsWithCr = skipLf_ && byte == '\n';
    skipLf_ = false;
    if (pairsWithCr) return false;
    if (byte == '\r') endedWithCr_ = true;
    return byte == '\r' || byte == '\n';
  }
  // The wait ended before its line did (an ENTER pressed elsewhere): an LF
  // still owed to the last CR stays owed.
  void Interrupted() { endedWithCr_ = skipLf_; }
  // A new input: nothing is owed.
  void Reset() { skipLf_ = endedWithCr_ = false; }

 private:
  bool skipLf_ = false;       // the wait in progress passes over a first LF
  bool endedWithCr_ = false;  // the last line ended at a CR
};

#endif
