// VBEREC built for the host: the recorder of VBEREC.COM, run over the
// platform seam against the substitute adapter that GLINTO_ADAPTER chooses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/adapter_recording.h"
#include "platform/host/adapters/profiles.h"
#include "platform/host/adapters/recorded_adapter.h"
#include "program_runner.h"

namespace {

struct Recording {
  ProgramRun Run;
  std::string Folder;
  std::vector<std::string> Files;  // what the run left in its folder
  std::string Bytes;               // of ADAPTER.VBE
};

// VBEREC in a fresh folder, with GLINTO_ADAPTER=`adapter`.
Recording Record(const std::string& adapter, ProgramOptions options = {}) {
  options.Environment.push_back("GLINTO_ADAPTER=" + adapter);
  Recording recording;
  recording.Run = RunVberec(options);
  recording.Folder = options.Folder;
  recording.Files = ListFolder(options.Folder);
  recording.Bytes = ReadFile(options.Folder + "/ADAPTER.VBE");
  return recording;
}

std::string Bytes(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

void ExpectWritten(const Recording& recording) {
  EXPECT_EQ(recording.Run.ExitCode, 0);
  EXPECT_EQ(recording.Run.Out, "ADAPTER.VBE written\r\n");
  EXPECT_EQ(recording.Run.Err, "");
  EXPECT_EQ(recording.Files, std::vector<std::string>{"ADAPTER.VBE"});
}

// Recording a built-in profile gives exactly the bytes that the host
// serialises for it, and recording the replay of that recording gives them
// again. A recording does not hold the answer of 4F02h: where the card
// refused mode 112h, the replay sets it, and the recorder then finds the
// routine sound.
TEST(Vberec, RecordsEveryProfileAsSerialisedAndItsReplayUnchanged) {
  for (const std::string& name : host::AdapterProfileNames()) {
    SCOPED_TRACE(name);
    host::AdapterImage image;
    ASSERT_TRUE(host::BuiltinAdapter(name, image));
    const Recording recorded = Record(name);
    ExpectWritten(recorded);
    EXPECT_EQ(recorded.Bytes, Bytes(host::SerializeAdapter(image)));

    const Recording again = Record(recorded.Folder + "/ADAPTER.VBE");
    ExpectWritten(again);
    if (name == "setmode-fails") {
      image.Routine = recording::RoutineSound;
      EXPECT_EQ(again.Bytes, Bytes(host::SerializeAdapter(image)));
    } else {
      EXPECT_EQ(again.Bytes, recorded.Bytes);
    }
  }
}

// What the recorder finds beyond the records, in the last part: the
// routine's word and the OEM string's bytes beyond the first 64.
TEST(Vberec, RecordsTheWholeOemStringAndWhatTheRoutineDid) {
  struct {
    const char* Adapter;
    uint16_t Routine;
    std::string Tail;
  } cases[] = {
      {"default", recording::RoutineSound, ""},
      {"oem-68", recording::RoutineSound, std::string("ics.\0", 5)},
      {"unsound-winfunc", recording::RoutineUnsound, ""},
      {"nil-winfunc", recording::RoutineNotCalled, ""},
      {"no-112h", recording::RoutineNotCalled, ""},
      {"no-window", recording::RoutineNotCalled, ""},
      {"window-b", recording::RoutineSound, ""},
      {"no-vbe", recording::RoutineNotCalled, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Adapter);
    const Recording recorded = Record(c.Adapter);
    ExpectWritten(recorded);
    const std::string& b = recorded.Bytes;
    ASSERT_GE(b.size(), 4 + c.Tail.size());
    const size_t at = b.size() - c.Tail.size() - 4;
    EXPECT_EQ((uint8_t)b[at] | (uint8_t)b[at + 1] << 8, c.Routine);
    EXPECT_EQ((uint8_t)b[at + 2] | (uint8_t)b[at + 3] << 8, c.Tail.size());
    EXPECT_EQ(b.substr(at + 4), c.Tail);
  }
}

// Record, replay, record: the identity also for the longest mode list a
// recording holds.
TEST(Vberec, ReplayOfTheLongestListRecordsTheSameBytes) {
  host::AdapterImage longest = host::DefaultAdapter();
  longest.Modes.resize(recording::MaxRecordedModes, longest.Modes[0]);
  const std::string folder = MakeTempFolder();
  const std::string bytes = Bytes(host::SerializeAdapter(longest));
  WriteFile(folder + "/held.vbe", bytes);
  const Recording again = Record(folder + "/held.vbe");
  ExpectWritten(again);
  EXPECT_EQ(again.Bytes, bytes);
}

// A recording of the first layout whose list lacks 112h (here an empty
// list) replays as before, where 4F01h for 112h fails: recording the
// replay adds just that answer after the OEM bytes, and from then on
// record, replay, record is the identity.
TEST(Vberec, ReplayOfAListWithout112hRecordsTheAnswerFor112h) {
  host::AdapterImage none = host::DefaultAdapter();
  none.Modes.clear();
  none.Found = false;
  const std::string folder = MakeTempFolder();
  const std::string old = Bytes(host::SerializeAdapter(none));
  WriteFile(folder + "/held.vbe", old);

  const Recording recorded = Record(folder + "/held.vbe");
  ExpectWritten(recorded);
  none.Unlisted.push_back(host::AdapterMode{0x112, VbeCallFailed, {}});
  none.Found = true;
  none.Routine = recording::RoutineNotCalled;
  EXPECT_EQ(recorded.Bytes, Bytes(host::SerializeAdapter(none)));
  EXPECT_EQ(recorded.Bytes.substr(0, old.size()), old);

  const Recording again = Record(recorded.Folder + "/ADAPTER.VBE");
  ExpectWritten(again);
  EXPECT_EQ(again.Bytes, recorded.Bytes);
}

// A recording that cannot be written leaves no file, says so in one line
// and ends with exit code 1; a bad GLINTO_ADAPTER ends it with code 2
// before anything is written.
TEST(Vberec, FailuresLeaveNoFile) {
  struct {
    const char* What;
    std::string Adapter;
    bool FolderGone;
    long FileSizeLimit;
    int ExitCode;
    const char* Err;
  } cases[] = {
      {"folder gone", "default", true, -1, 1, "Cannot write ADAPTER.VBE\r\n"},
      {"disk full", "default", false, 1000, 1, "Cannot write ADAPTER.VBE\r\n"},
      {"no such adapter", "no-such-card", false, -1, 2, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    ProgramOptions options;
    options.RemoveFolderFirst = c.FolderGone;
    options.FileSizeLimit = c.FileSizeLimit;
    const Recording recording = Record(c.Adapter, options);
    EXPECT_EQ(recording.Run.ExitCode, c.ExitCode);
    EXPECT_EQ(recording.Run.Out, "");
    if (c.Err) {
      EXPECT_EQ(recording.Run.Err, c.Err);
    } else {
      EXPECT_EQ(recording.Run.Err.find("glinto: GLINTO_ADAPTER: \"no-such-card\""), 0u)
          << recording.Run.Err;
      EXPECT_EQ(std::count(recording.Run.Err.begin(), recording.Run.Err.end(), '\n'), 1);
    }
    EXPECT_TRUE(recording.Files.empty());
  }
}

}  // namespace
