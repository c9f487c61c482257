// Recorded adapter files, read into an adapter image and written back. The
// format is described in platform/adapter_recording.h.
//
// Every byte value is accepted: the records are replayed, not judged. What is
// rejected is a file that does not have the format's shape. The mode list may
// repeat a number (real lists do); the replay answers with the first entry.
#include "platform/host/adapters/recorded_adapter.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace host {
namespace {

using recording::ControllerBytes;
using recording::EntryBytes;
using recording::MaxRecordedModes;
using recording::OemStringBytes;
static_assert(OemStringBytes == 64, "the messages name 64 OEM bytes");

// The low byte comes first, so the bytes 12h 01h give 0112h. There is no length here: each caller
// first makes sure that two bytes are left.
uint16_t Get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

// The writer's sink: the bytes go to the end of a vector.
struct Append {
  // A reference, so the vector has to outlive the sink and may still grow while the writer runs.
  std::vector<uint8_t>& Out;
  void Put(const void* bytes, uint16_t length) {
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    Out.insert(Out.end(), from, from + length);
  }
};

// The values arrive as unsigned long, so a pattern may use only %lu and %lX, three at most. Text
// beyond 199 characters is cut off.
std::string Format(const char* pattern, unsigned long a, unsigned long b = 0, unsigned long c = 0) {
  char text[200];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

// Reads the mode entry (number, status word, ModeInfoBlock) at byte `at`;
// false, with `error` saying so of the entry `what`, when the file ends in
// it.
bool ParseEntry(const uint8_t* data, size_t size, size_t at, const std::string& what,
                AdapterMode& mode, std::string& error) {
  // The subtraction is unsigned and would wrap to a huge count if `at` were past `size`; callers
  // keep `at` within the file.
  if (size - at < EntryBytes) {
    error = "truncated in " + what;
    error += Format(": it takes %lu bytes, %lu are left", EntryBytes, size - at);
    return false;
  }
  mode.Number = Get16(data + at);
  mode.InfoStatus = Get16(data + at + 2);
  std::memcpy(&mode.Info, data + at + 4, sizeof mode.Info);
  return true;
}

}  // namespace

bool ParseRecordedAdapter(const uint8_t* data, size_t size, AdapterImage& image,
                          std::string& error) {
  error.clear();
  if (size < ControllerBytes) {
    error = Format(
        "truncated in the controller information: %lu bytes, the status word and the "
        "VbeInfoBlock take %lu",
        size, ControllerBytes);
    return false;
  }
  AdapterImage parsed;
  parsed.InfoStatus = Get16(data);
  std::memcpy(&parsed.Info, data + 2, sizeof parsed.Info);

  // `at` is the next unread byte. It moves only after a check that the bytes it skips are there,
  // so it never passes `size` and `size - at` below cannot wrap.
  size_t at = ControllerBytes;
  for (;;) {
    const size_t entry = parsed.Modes.size() + 1;
    // A file that stops exactly between two entries lacks only the end mark, which gets its own
    // message; one odd byte left over is a cut number instead.
    if (at == size) {
      error =
          Format("the mode list has no end mark FFFFh before the end of the file (byte %lu)", at);
      return false;
    }
    if (size - at < 2) {
      error = Format("truncated in the number of mode list entry %lu at byte %lu", entry, at);
      return false;
    }
    const uint16_t number = Get16(data + at);
    // The end mark is a bare number without status or record, hence the step of 2 bytes and not of
    // a whole entry. It is tested before the limit below, so a list of exactly MaxRecordedModes
    // entries still passes.
    if (number == EndOfModeList) {
      at += 2;
      break;
    }
    if (parsed.Modes.size() == MaxRecordedModes) {
      error =
          Format("the mode list is longer than %lu entries (entry %lu, at byte %lu, is not FFFFh)",
                 MaxRecordedModes, entry, at);
      return false;
    }
    // `at` still points at the number just looked at, because ParseEntry reads the entry from its
    // number on.
    AdapterMode mode;
    if (!ParseEntry(data, size, at,
                    Format("mode list entry %lu (mode %lXh) at byte %lu", entry, number, at), mode,
                    error)) {
      return false;
    }
    parsed.Modes.push_back(mode);
    at += EntryBytes;
  }

  if (size - at < OemStringBytes) {
    error =
        Format("truncated in the OEM bytes at byte %lu: %lu of %lu", at, size - at, OemStringBytes);
    return false;
  }
  std::memcpy(parsed.Oem, data + at, OemStringBytes);
  at += OemStringBytes;

  // This entry is optional and is known by its number alone. The block that may stand here instead
  // starts with a routine word of 0 to 2, so the two cannot be confused.
  if (size - at >= 2 && Get16(data + at) == recording::UnlistedMode) {
    for (const AdapterMode& listed : parsed.Modes) {
      if (listed.Number == recording::UnlistedMode) {
        error = Format("mode %lXh is in the list and again after the OEM bytes (byte %lu)",
                       recording::UnlistedMode, at);
        return false;
      }
    }
    AdapterMode mode;
    if (!ParseEntry(data, size, at,
                    Format("the entry of mode %lXh after the OEM bytes at byte %lu",
                           recording::UnlistedMode, at),
                    mode, error)) {
      return false;
    }
    parsed.Unlisted.push_back(mode);
    at += EntryBytes;
  }

  // A file may end here, and then Found stays false. Otherwise all that is left has to be one
  // found block and its tail.
  if (at != size) {
    if (size - at < recording::FoundBytes) {
      error = Format("truncated in what the recorder found, at byte %lu: %lu of %lu bytes", at,
                     size - at, recording::FoundBytes);
      return false;
    }
    const uint16_t routine = Get16(data + at);
    if (routine > recording::RoutineUnsound) {
      error = Format("window routine word %lXh at byte %lu is none of 0, 1, 2", routine, at);
      return false;
    }
    // The limit is checked before the copy because OemTail has room for OemTailLimit bytes, while
    // the word read could be as high as 65535. A tail of 0 is valid and copies nothing.
    const uint16_t tail = Get16(data + at + 2);
    if (tail > recording::OemTailLimit) {
      error = Format("%lu more OEM bytes at byte %lu, more than %lu", tail, at + 2,
                     recording::OemTailLimit);
      return false;
    }
    at += recording::FoundBytes;
    if (size - at < tail) {
      error = Format("truncated in the OEM bytes beyond the first 64 at byte %lu: %lu of %lu", at,
                     size - at, tail);
      return false;
    }
    parsed.Found = true;
    parsed.Routine = routine;
    parsed.OemTailBytes = tail;
    std::memcpy(parsed.OemTail, data + at, tail);
    at += tail;
    if (at != size) {
      error =
          Format("%lu trailing bytes after what the recorder found, from byte %lu", size - at, at);
      return false;
    }
  }
  // The caller's image is first touched here, after the last check, so each earlier return leaves
  // it as it was.
  image = std::move(parsed);
  return true;
}

std::vector<uint8_t> SerializeAdapter(const AdapterImage& image) {
  std::vector<uint8_t> out;
  // The unlisted modes and the found block are not counted; the vector grows for them when they
  // are present.
  out.reserve(ControllerBytes + image.Modes.size() * EntryBytes + recording::EndMarkBytes +
              OemStringBytes);
  Append sink{out};
  // The calls below have to keep the order in which ParseRecordedAdapter reads, since it finds
  // most parts by position.
  recording::Writer<Append> writer(sink);
  writer.Controller(image.InfoStatus, image.Info);
  for (const AdapterMode& mode : image.Modes) writer.Mode(mode.Number, mode.InfoStatus, mode.Info);
  writer.EndOfList();
  writer.Oem(image.Oem);
  for (const AdapterMode& mode : image.Unlisted)
    writer.Mode(mode.Number, mode.InfoStatus, mode.Info);
  // Without Found the block is left out, so an image read from a file that lacked it is written
  // without it again; Routine and the OEM tail are then not saved.
  if (image.Found) writer.Found(image.Routine, image.OemTail, image.OemTailBytes);
  return out;
}

}  // namespace host
