// The DOS build's file service (platform/dos/files.cpp, the very source of
// GLINTO.COM) against a scripted DOS: a folder in memory that keeps DOS's
// rules (a rename does not replace a file, a read-only file is not deleted,
// a full disk writes fewer bytes), with failures, renames that report success
// and do nothing or lose the file, Ctrl-Break and power cuts placed at every
// DOS call of a save in turn. Whatever happens, no whole picture may be
// deleted unless the other one stands under its name.
#include "platform/dos/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/file_calls.h"
#include "platform/platform.h"

namespace {

struct File {
  std::string data;
  uint16_t attributes = 0;
};
typedef std::map<std::string, File> Folder;

const char Picture[] = "GLINTO.BMP";

// The new picture in the chunks that SaveBmp writes: a header, then rows.
std::vector<std::string> NewPicture() {
  std::vector<std::string> chunks = {std::string(54, 'H')};
  for (char row = 'a'; row < 'e'; ++row) chunks.emplace_back(1920, row);
  return chunks;
}

std::string Whole(const std::vector<std::string>& chunks) {
  std::string all;
  for (const auto& c : chunks) all += c;
  return all;
}

// A rename that reports success but does nothing, or loses the file (as
// DOSBox-X's on a root folder with one free entry).
enum class RenameFault { None, Ignored, Lost };

struct OpenHandle {
  std::string name;
  size_t position = 0;
};

const uint16_t AccessDenied = 5;
const uint16_t InvalidHandle = 6;
const uint16_t FailOnInt24 = 83;  // a call that the critical-error handler failed

// One DOS, one folder: names as the service passes them, with a leading
// ".\" (the current folder) taken off.
struct ScriptedDos {
  uint16_t version = 0x0500;
  Folder files;
  size_t room = 10'000'000;   // bytes the disk holds, all files together
  size_t clusterBytes = 512;  // for function 36h only
  std::map<uint16_t, OpenHandle> open;
  uint16_t nextHandle = 5;
  int uniqueNames = 0;
  // What ExpectedSize says of the picture.
  size_t pictureSize = Whole(NewPicture()).size();

  // The rename with this number (from 1) fails in this way.
  std::map<int, RenameFault> renameFaults;
  int renames = 0;
  // The whole pictures: none of them may be deleted unless another one of
  // them stands under GLINTO.BMP.
  std::set<std::string> pictures = {Whole(NewPicture())};
  std::vector<std::string> faults;  // deletes that broke that rule

  // The script: the call with this number (from 1) fails with this error.
  std::map<int, uint16_t> failures;
  // At the call with this number DOS reports a break: interrupt 23h runs
  // dos::AbandonFile before the call, and when that agrees the program ends.
  int breakAt = 0;
  // After the call with this number Ctrl-Break is pressed outside DOS: the
  // program's next checkpoint ends it, when dos::AbandonFile agrees.
  int breakNotedAfter = 0;
  bool breakNoted = false;
  bool ended = false;

  int calls = 0;
  std::vector<std::string> log;       // "rename GLINTO.BMP UNIQUE1", ...
  std::vector<Folder> afterEachCall;  // what a power cut right after it leaves

  static std::string Name(const char* name) {
    std::string n = name;
    return n.rfind(".\\", 0) == 0 ? n.substr(2) : n;
  }
  size_t Free() const { return room - std::min(room, Used()); }
  size_t Used() const {
    size_t used = 0;
    for (const auto& f : files) used += f.second.data.size();
    return used;
  }

  // Runs one DOS call: its number, the break and the scripted failure
  // first, then `effect` with DOS's own rules.
  uint16_t Call(const std::string& what, const std::function<uint16_t()>& effect) {
    if (ended) return AccessDenied;  // the program is gone: nothing happens
    int number = ++calls;
    log.push_back(what);
    if (number == breakAt && dos::AbandonFile()) {
      ended = true;
      return AccessDenied;
    }
    uint16_t error = failures.count(number) ? failures[number] : effect();
    afterEachCall.push_back(files);
    if (number == breakNotedAfter) breakNoted = true;
    return error;
  }
};

ScriptedDos* theDos = nullptr;

}  // namespace

namespace dos {

uint16_t DosVersion() { return theDos->version; }

uint16_t GetAttributes(const char* name, uint16_t& attributes) {
  std::string n = ScriptedDos::Name(name);
  return theDos->Call("attributes " + n, [&]() -> uint16_t {
    if (!theDos->files.count(n)) return FileNotFound;
    attributes = theDos->files[n].attributes;
    return 0;
  });
}

uint16_t CreateFile(const char* name, uint16_t& handle) {
  std::string n = ScriptedDos::Name(name);
  return theDos->Call("create " + n, [&]() -> uint16_t {
    if (theDos->files.count(n) && theDos->files[n].attributes & (ReadOnly | Directory)) {
      return AccessDenied;
    }
    theDos->files[n] = File();
    handle = theDos->nextHandle++;
    theDos->open[handle] = OpenHandle{n};
    return 0;
  });
}

uint16_t CreateUniqueFile(char* path, uint16_t& handle) {
  return theDos->Call("unique " + std::string(path), [&]() -> uint16_t {
    std::string folder = path, n;
    do n = "UNIQUE" + std::to_string(++theDos->uniqueNames);
    while (theDos->files.count(ScriptedDos::Name((folder + n).c_str())));
    std::string full = folder + n;
    std::memcpy(path, full.c_str(), full.size() + 1);  // with its zero
    theDos->files[ScriptedDos::Name(path)] = File();
    handle = theDos->nextHandle++;
    theDos->open[handle] = OpenHandle{ScriptedDos::Name(path)};
    return 0;
  });
}

// At the file position; 0 bytes cut the file there. Only bytes past the
// end of the file take room.
uint16_t WriteFile(uint16_t handle, const void* data, uint16_t length, uint16_t& written) {
  return theDos->Call(length ? "write" : "write 0", [&]() -> uint16_t {
    if (!theDos->open.count(handle)) return InvalidHandle;
    OpenHandle& file = theDos->open[handle];
    std::string& bytes = theDos->files[file.name].data;
    if (length == 0) {
      bytes.resize(file.position);
      written = 0;
      return 0;
    }
    size_t inside = bytes.size() - std::min(bytes.size(), file.position);
    written = (uint16_t)std::min<size_t>(length, inside + theDos->Free());
    bytes.resize(std::max(bytes.size(), file.position));
    bytes.replace(file.position, std::min<size_t>(written, inside), (const char*)data, written);
    file.position += written;
    return 0;
  });
}

uint16_t FreeSpace(uint8_t drive, uint32_t& clusterBytes, uint16_t& freeClusters) {
  return theDos->Call("free space " + std::to_string(drive), [&]() -> uint16_t {
    clusterBytes = (uint32_t)theDos->clusterBytes;
    freeClusters = (uint16_t)std::min<size_t>(theDos->Free() / clusterBytes, 0xFFFF);
    return 0;
  });
}

uint16_t OpenFile(const char* name, uint16_t& handle) {
  std::string n = ScriptedDos::Name(name);
  return theDos->Call("open " + n, [&]() -> uint16_t {
    if (!theDos->files.count(n)) return FileNotFound;
    if (theDos->files[n].attributes & (ReadOnly | Directory)) return AccessDenied;
    handle = theDos->nextHandle++;
    theDos->open[handle] = OpenHandle{n};
    return 0;
  });
}

uint16_t SeekFile(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t& position) {
  std::string what = origin == FromEnd ? "seek end " : "seek ";
  return theDos->Call(what + std::to_string(offset), [&]() -> uint16_t {
    if (!theDos->open.count(handle)) return InvalidHandle;
    OpenHandle& file = theDos->open[handle];
    size_t base = origin == FromEnd ? theDos->files[file.name].data.size() : 0;
    file.position = base + offset;
    position = (uint32_t)file.position;
    return 0;
  });
}

uint32_t ExpectedSize(const char* name) {
  std::string n = ScriptedDos::Name(name);
  size_t base = n.find_last_of("\\:");
  return n.substr(base == std::string::npos ? 0 : base + 1) == Picture
             ? (uint32_t)theDos->pictureSize
             : 0;
}

uint16_t CommitFile(uint16_t handle) {
  return theDos->Call("commit",
                      [&]() -> uint16_t { return theDos->open.count(handle) ? 0 : InvalidHandle; });
}

uint16_t CloseFile(uint16_t handle) {
  return theDos->Call("close",
                      [&]() -> uint16_t { return theDos->open.erase(handle) ? 0 : InvalidHandle; });
}

uint16_t DeleteFile(const char* name) {
  std::string n = ScriptedDos::Name(name);
  return theDos->Call("delete " + n, [&]() -> uint16_t {
    Folder& files = theDos->files;
    if (!files.count(n)) return FileNotFound;
    if (files[n].attributes & (ReadOnly | Directory)) return AccessDenied;
    bool otherInPlace = n != Picture && files.count(Picture) &&
                        theDos->pictures.count(files[Picture].data) &&
                        files[Picture].data != files[n].data;
    if (theDos->pictures.count(files[n].data) && !otherInPlace) {
      theDos->faults.push_back("deleted the picture under " + n);
    }
    files.erase(n);
    return 0;
  });
}

uint16_t RenameFile(const char* from, const char* to) {
  std::string f = ScriptedDos::Name(from), t = ScriptedDos::Name(to);
  return theDos->Call("rename " + f + " " + t, [&]() -> uint16_t {
    RenameFault fault = theDos->renameFaults[++theDos->renames];
    if (fault == RenameFault::Ignored) return 0;
    if (fault == RenameFault::Lost) return theDos->files.erase(f), 0;
    if (!theDos->files.count(f)) return FileNotFound;
    if (theDos->files.count(t)) return AccessDenied;
    theDos->files[t] = theDos->files[f];
    theDos->files.erase(f);
    return 0;
  });
}

}  // namespace dos

namespace platform {

void Checkpoint() {
  if (theDos->breakNoted && !theDos->ended && dos::AbandonFile()) theDos->ended = true;
}

}  // namespace platform

namespace {

const std::string OlderPicture = "the older picture, kept byte for byte";

std::string Listing(const Folder& files) {
  std::string names;
  for (const auto& f : files)
    names += " " + f.first + "(" + std::to_string(f.second.data.size()) + ")";
  return names;
}

typedef std::map<std::string, std::string> Contents;  // name: bytes

Contents ContentsOf(const Folder& files) {
  Contents c;
  for (const auto& f : files) c[f.first] = f.second.data;
  return c;
}

class DosFiles : public ::testing::Test {
 protected:
  void SetUp() override { theDos = &dos; }
  void TearDown() override {
    ExpectNoPictureDeleted("at the end");
    // Whatever a test did, the service must be idle for the next one.
    EXPECT_TRUE(dos::AbandonFile());
    theDos = nullptr;
  }

  void Older(uint16_t attributes = 0, const std::string& data = OlderPicture) {
    dos.files[Picture] = File{data, attributes};
    dos.pictures.insert(data);
  }

  // A save as SaveBmp makes it: every write tried, whatever happened.
  bool Save(const char* name = Picture) {
    int16_t handle = platform::FileCreate(name);
    if (handle < 0) return false;
    bool ok = true;
    for (const auto& chunk : NewPicture()) {
      ok = platform::FileWrite(handle, chunk.data(), (uint16_t)chunk.size()) && ok;
    }
    return platform::FileClose(handle) && ok;
  }

  // No delete took a whole picture while the other one was not in place,
  // and none named GLINTO.BMP itself.
  void ExpectNoPictureDeleted(const std::string& context) {
    SCOPED_TRACE(context);
    EXPECT_EQ(dos.faults, std::vector<std::string>());
    EXPECT_EQ(std::count(dos.log.begin(), dos.log.end(), std::string("delete ") + Picture), 0);
  }

  // A good save leaves the new picture alone; a failed one the older one
  // (or nothing, without one) and no other file either way.
  void ExpectOutcome(bool saved, bool hadOlder, const std::string& context) {
    Contents expected;
    if (saved) expected[Picture] = Whole(NewPicture());
    if (!saved && hadOlder) expected[Picture] = OlderPicture;
    ExpectFiles(expected, context);
  }

  void ExpectFiles(const Contents& expected, const std::string& context) {
    SCOPED_TRACE(context + ", files:" + Listing(dos.files));
    EXPECT_TRUE(dos.open.empty());
    EXPECT_TRUE(ContentsOf(dos.files) == expected);
    ExpectNoPictureDeleted(context);
  }

  ScriptedDos dos;
};

TEST_F(DosFiles, ReplacesAnOlderFileThroughAMadeUpName) {
  Older();
  EXPECT_TRUE(Save());
  ExpectOutcome(true, true, "good save");
  std::vector<std::string> expected = {"attributes GLINTO.BMP",
                                       "delete GLINTO.$$$",
                                       "free space 0",
                                       "create GLINTO.$$$",
                                       "write",
                                       "write",
                                       "write",
                                       "write",
                                       "write",
                                       "commit",
                                       "close",
                                       "unique .\\",
                                       "close",
                                       "delete UNIQUE1",
                                       "rename GLINTO.BMP UNIQUE1",
                                       "attributes UNIQUE1",
                                       "attributes GLINTO.BMP",
                                       "rename GLINTO.$$$ GLINTO.BMP",
                                       "attributes GLINTO.BMP",
                                       "attributes GLINTO.$$$",
                                       "delete UNIQUE1"};
  EXPECT_EQ(dos.log, expected);
}

TEST_F(DosFiles, WithoutAnOlderFileTheTemporaryOneIsRenamed) {
  EXPECT_TRUE(Save());
  ExpectOutcome(true, false, "good save");
  std::vector<std::string> end(dos.log.end() - 3, dos.log.end());
  EXPECT_EQ(end, (std::vector<std::string>{"rename GLINTO.$$$ GLINTO.BMP", "attributes GLINTO.BMP",
                                           "attributes GLINTO.$$$"}));
}

TEST_F(DosFiles, AStaleTemporaryFileGoesFirst) {
  Older();
  dos.files["GLINTO.$$$"] = File{"short, from a run a power cut ended", 0};
  EXPECT_TRUE(Save());
  ExpectOutcome(true, true, "stale temporary file");
}

// Function 68h is DOS 3.3's, 5Ah DOS 3.0's; below 3.0 an older file is kept
// (no safe way past it) while a new one is still written.
TEST_F(DosFiles, WhatEachDosVersionGets) {
  struct Case {
    uint16_t version;
    bool older, saved, commits;
  } cases[] = {
      {0x0200, true, false, false}, {0x0200, false, true, false}, {0x0300, true, true, false},
      {0x031D, true, true, false},  {0x031E, true, true, true},   {0x0700, true, true, true},
  };
  for (const Case& c : cases) {
    dos = ScriptedDos();
    dos.version = c.version;
    if (c.older) Older();
    std::string context = "DOS " + std::to_string(c.version >> 8) + "." +
                          std::to_string(c.version & 0xFF) + (c.older ? " over an older file" : "");
    EXPECT_EQ(Save(), c.saved) << context;
    ExpectOutcome(c.saved, c.older, context);
    bool committed = std::find(dos.log.begin(), dos.log.end(), "commit") != dos.log.end();
    EXPECT_EQ(committed, c.commits) << context;
  }
}

// Read-only, hidden, system, a folder: refused before anything is written.
TEST_F(DosFiles, AFileThatIsNotPlainIsNotReplaced) {
  for (uint16_t attributes : {dos::ReadOnly, dos::Hidden, dos::System, dos::Directory,
                              (uint16_t)(dos::ReadOnly | 0x20)}) {
    dos = ScriptedDos();
    Older(attributes);
    EXPECT_EQ(platform::FileCreate(Picture), -1) << "attributes " << attributes;
    EXPECT_EQ(dos.log, std::vector<std::string>{"attributes GLINTO.BMP"});
    EXPECT_EQ(dos.files[Picture].data, OlderPicture);
    EXPECT_EQ(dos.files.size(), 1u);
  }
}

// The older file is smaller than the new one, so it cannot take it in place.
TEST_F(DosFiles, AFullDiskKeepsTheOlderFile) {
  Older();
  dos.room = OlderPicture.size() + 3000;  // the new picture stops in its second row
  EXPECT_FALSE(Save());
  ExpectOutcome(false, true, "full disk");
  // After the short write nothing more is written.
  EXPECT_EQ(std::count(dos.log.begin(), dos.log.end(), "write"), 3);
}

// Each DOS call of a save over an older file, and of one without, fails in
// turn: the outcome is the older file or the new one, whole, and nothing
// else. The exceptions, none of which loses a whole picture: the made-up
// placeholder (empty) that DOS would not delete; the older file under its
// made-up name once the new one is in place; a look-up that fails after the
// new file took the name (the save cannot tell, fails, and keeps both); and,
// without an older file, the new one under the temporary name when it could
// not take the name, as it is then the only picture.
TEST_F(DosFiles, AnyOneFailedCallLeavesOneWholeFile) {
  const std::string whole = Whole(NewPicture());
  for (bool older : {true, false}) {
    dos = ScriptedDos();
    if (older) Older();
    ASSERT_TRUE(Save());
    int steps = dos.calls;
    std::vector<std::string> log = dos.log;
    int takesName =
        (int)(std::find(log.begin(), log.end(), "rename GLINTO.$$$ GLINTO.BMP") - log.begin()) + 1;
    for (int step = 1; step <= steps; ++step) {
      dos = ScriptedDos();
      if (older) Older();
      dos.failures[step] = FailOnInt24;
      bool saved = Save();
      const std::string& failed = log[step - 1];
      std::string context = "call " + std::to_string(step) + " (" + failed + ") failed" +
                            (older ? " over an older file" : "");
      bool expectSaved = false;
      Contents expected;
      if (older) expected[Picture] = OlderPicture;
      if ((failed == "delete GLINTO.$$$" && step == 2) || failed == "free space 0") {
        expectSaved = true;  // the stale file that was not there; the room
      } else if (older && failed == "delete UNIQUE1" && step == steps) {
        expectSaved = true;
        expected["UNIQUE1"] = OlderPicture;
      } else if (older && failed == "delete UNIQUE1") {
        expected["UNIQUE1"] = "";
      } else if (step > takesName) {
        expected = {{Picture, whole}};
        if (older) expected["UNIQUE1"] = OlderPicture;
      } else if (!older && step == takesName) {
        expected["GLINTO.$$$"] = whole;
      }
      if (expectSaved) expected = {{Picture, whole}};
      if (expectSaved && older && step == steps) expected["UNIQUE1"] = OlderPicture;
      EXPECT_EQ(saved, expectSaved) << context;
      if (failed == "close") dos.open.clear();  // DOS closes it when the program ends
      // A file whose commit or close failed is not known to be whole, so it
      // goes, though the scripted DOS holds all of it.
      if (failed == "commit" || failed == "close") dos.faults.clear();
      ExpectFiles(expected, context);
    }
  }
}

// A rename that reports success and does nothing, or loses the file, at
// each rename of the save and at the one that puts the older file back:
// the save fails, the older file is back under its name where it can be,
// and no whole picture left is deleted.
TEST_F(DosFiles, ARenameIsCheckedByBothNames) {
  const std::string whole = Whole(NewPicture());
  const RenameFault Ignored = RenameFault::Ignored, Lost = RenameFault::Lost;
  struct Case {
    bool older;
    std::map<int, RenameFault> faults;
    Contents left;
  } cases[] = {
      // Without an older file: one rename, GLINTO.$$$ to GLINTO.BMP.
      {false, {{1, Ignored}}, {{"GLINTO.$$$", whole}}},
      {false, {{1, Lost}}, {}},
      // With one: GLINTO.BMP to UNIQUE1, GLINTO.$$$ to GLINTO.BMP, and on
      // a failure of the second UNIQUE1 back to GLINTO.BMP.
      {true, {{1, Ignored}}, {{Picture, OlderPicture}}},
      {true, {{1, Lost}}, {{"GLINTO.$$$", whole}}},
      {true, {{2, Ignored}}, {{Picture, OlderPicture}}},
      {true, {{2, Lost}}, {{Picture, OlderPicture}}},
      {true, {{2, Ignored}, {3, Ignored}}, {{"UNIQUE1", OlderPicture}, {"GLINTO.$$$", whole}}},
      {true, {{2, Ignored}, {3, Lost}}, {{"GLINTO.$$$", whole}}},
      {true, {{2, Lost}, {3, Ignored}}, {{"UNIQUE1", OlderPicture}}},
      {true, {{2, Lost}, {3, Lost}}, {}},
  };
  for (const Case& c : cases) {
    dos = ScriptedDos();
    if (c.older) Older();
    dos.renameFaults = c.faults;
    std::string context = c.older ? "over an older file:" : "without an older file:";
    for (const auto& f : c.faults) {
      context += " rename " + std::to_string(f.first) + (f.second == Lost ? " lost" : " ignored");
    }
    EXPECT_FALSE(Save()) << context;
    ExpectFiles(c.left, context);
  }
}

// The worst that failed calls can do: the new file cannot take the name and
// the older one cannot go back. Both stay whole, under the other two names.
TEST_F(DosFiles, WhenTheOlderFileCannotGoBackBothStayWhole) {
  Older();
  ASSERT_TRUE(Save());
  int renameNew = 0;
  for (size_t i = 0; i < dos.log.size(); ++i) {
    if (dos.log[i] == "rename GLINTO.$$$ GLINTO.BMP") renameNew = (int)i + 1;
  }
  dos = ScriptedDos();
  Older();
  dos.failures[renameNew] = FailOnInt24;
  dos.failures[renameNew + 3] = FailOnInt24;  // the rename back, after two look-ups
  EXPECT_FALSE(Save());
  EXPECT_EQ(dos.log[renameNew + 3 - 1], "rename UNIQUE1 GLINTO.BMP");
  ExpectFiles({{"UNIQUE1", OlderPicture}, {"GLINTO.$$$", Whole(NewPicture())}}, "");
}

// A power cut after any DOS call of the save leaves GLINTO.BMP whole, old
// or new, or, between the two renames, no GLINTO.BMP and both pictures whole
// under the other two names. Never a short GLINTO.BMP.
TEST_F(DosFiles, APowerCutAtAnyStepLeavesNoShortPicture) {
  Older();
  ASSERT_TRUE(Save());
  const std::string whole = Whole(NewPicture());
  int withoutPicture = 0;
  for (size_t i = 0; i < dos.afterEachCall.size(); ++i) {
    Folder& after = dos.afterEachCall[i];
    SCOPED_TRACE("power cut after " + dos.log[i] + ":" + Listing(after));
    if (after.count(Picture)) {
      const std::string& picture = after[Picture].data;
      EXPECT_TRUE(picture == OlderPicture || picture == whole);
    } else {
      ++withoutPicture;
      EXPECT_EQ(after["GLINTO.$$$"].data, whole);
      EXPECT_EQ(after["UNIQUE1"].data, OlderPicture);
    }
  }
  EXPECT_EQ(withoutPicture, 3);  // the rename and its two look-ups
}

// Ctrl-Break at any DOS call: while the file is written the run ends with
// the temporary file gone and the older file kept; while it is put in place
// the break waits and the save completes.
TEST_F(DosFiles, ABreakAtAnyCallLeavesOneWholeFile) {
  Older();
  ASSERT_TRUE(Save());
  int steps = dos.calls;
  std::vector<std::string> log = dos.log;
  int passedOver = 0;
  for (int step = 1; step <= steps; ++step) {
    dos = ScriptedDos();
    Older();
    dos.breakAt = step;
    bool saved = Save();
    std::string context = "break at " + log[step - 1] + " (call " + std::to_string(step) + ")";
    EXPECT_EQ(saved, !dos.ended) << context;
    ExpectOutcome(saved, true, context);
    if (!dos.ended) ++passedOver;
  }
  // From the commit on (commit, close, the five calls and four look-ups of
  // the replacement, the final delete) the break is passed over.
  EXPECT_EQ(passedOver, 12);
}

// Ctrl-Break outside DOS (interrupt 1Bh) after any DOS call: the write of
// the next row ends the run, with the temporary file gone; a break after the
// last write comes too late to stop the save, which completes.
TEST_F(DosFiles, ACtrlBreakDuringTheWritesEndsTheRunAtTheNextRow) {
  Older();
  ASSERT_TRUE(Save());
  std::vector<std::string> log = dos.log;
  int lastWrite = (int)(std::find(log.rbegin(), log.rend(), "write").base() - log.begin());
  for (int step = 1; step <= (int)log.size(); ++step) {
    dos = ScriptedDos();
    Older();
    dos.breakNotedAfter = step;
    bool saved = Save();
    std::string context =
        "Ctrl-Break after " + log[step - 1] + " (call " + std::to_string(step) + ")";
    EXPECT_EQ(dos.ended, step < lastWrite) << context;
    EXPECT_EQ(saved, !dos.ended) << context;
    ExpectOutcome(saved, true, context);
  }
}

TEST_F(DosFiles, ABreakWithNoFileOpenEndsTheRunAtOnce) { EXPECT_TRUE(dos::AbandonFile()); }

// A disk with no room for a second copy of the picture: an older picture of
// at least its size takes it in place, cut to size; a smaller one cannot
// (the save then meets the full disk, the older picture kept), and a disk
// with room takes the usual way.
TEST_F(DosFiles, RoomForOnePictureIsEnough) {
  const std::string whole = Whole(NewPicture());
  const size_t clusters = (whole.size() + 511) / 512;  // of 512 bytes
  const size_t halves = whole.size() / 2;              // clusters of 2 bytes: no rest
  struct Case {
    const char* what;
    size_t older, free, clusterBytes;
    uint16_t version;
    bool inPlace, saved;
  } cases[] = {
      {"a larger older picture, a full disk", whole.size() + 1000, 0, 512, 0x0500, true, true},
      {"an older picture of the size", whole.size(), 4000, 512, 0x0500, true, true},
      {"a cluster short of a copy", whole.size(), (clusters - 1) * 512 + 511, 512, 0x0500, true,
       true},
      {"room for a copy", whole.size(), clusters * 512, 512, 0x0500, false, true},
      {"room for a copy to the byte", whole.size(), halves * 2, 2, 0x0500, false, true},
      {"a byte short of a copy", whole.size(), halves * 2 - 1, 2, 0x0500, true, true},
      {"a smaller older picture", whole.size() - 1, 4000, 512, 0x0500, false, false},
      {"DOS 3.0: no commit", whole.size(), 0, 512, 0x0300, true, true},
      {"DOS 2.0: an older file is kept", whole.size(), 0, 512, 0x0200, false, false},
  };
  ASSERT_EQ(whole.size() % 2, 0u);
  for (const Case& c : cases) {
    dos = ScriptedDos();
    dos.version = c.version;
    dos.clusterBytes = c.clusterBytes;
    const std::string older(c.older, 'o');
    Older(0, older);
    dos.room = c.older + c.free;
    EXPECT_EQ(Save(), c.saved) << c.what;
    ExpectFiles({{Picture, c.saved ? whole : older}}, c.what);
    bool opened = std::find(dos.log.begin(), dos.log.end(), "open GLINTO.BMP") != dos.log.end();
    bool created = std::find(dos.log.begin(), dos.log.end(), "create GLINTO.$$$") != dos.log.end();
    EXPECT_EQ(opened && !created, c.inPlace) << c.what;
  }
}

TEST_F(DosFiles, InPlaceTheCallsAreOpenWritesCutCommitClose) {
  const std::string whole = Whole(NewPicture());
  dos.files["A:GLINTO.BMP"] = File{std::string(whole.size() + 1000, 'o'), 0};
  dos.room = dos.Used();
  EXPECT_TRUE(Save("A:GLINTO.BMP"));
  EXPECT_EQ(dos.files["A:GLINTO.BMP"].data, whole);
  std::vector<std::string> expected = {"attributes A:GLINTO.BMP",
                                       "delete A:GLINTO.$$$",
                                       "free space 1",
                                       "open A:GLINTO.BMP",
                                       "seek end 0",
                                       "seek 0",
                                       "write",
                                       "write",
                                       "write",
                                       "write",
                                       "write",
                                       "seek " + std::to_string(whole.size()),
                                       "write 0",
                                       "commit",
                                       "close"};
  EXPECT_EQ(dos.log, expected);
}

// Each DOS call of a save in place fails in turn. Before the first write
// the usual way is taken, which meets the full disk: the older picture is
// kept. From the first write on GLINTO.BMP holds the new picture up to the
// failed write and the older one's bytes after it, at the older size; a
// failed cut leaves the older file's tail, a failed commit or close the new
// picture. GLINTO.BMP is never deleted and nothing else is left.
TEST_F(DosFiles, AFailedCallInPlaceLeavesWhatWasWrittenAndNothingElse) {
  const std::string whole = Whole(NewPicture());
  const std::string older(whole.size() + 1000, 'o');
  Older(0, older);
  dos.room = dos.Used();
  ASSERT_TRUE(Save());
  std::vector<std::string> log = dos.log;
  std::vector<std::string> chunks = NewPicture();
  for (int step = 1; step <= (int)log.size(); ++step) {
    dos = ScriptedDos();
    Older(0, older);
    dos.room = dos.Used();
    dos.failures[step] = FailOnInt24;
    bool saved = Save();
    const std::string& failed = log[step - 1];
    std::string context = "call " + std::to_string(step) + " (" + failed + ") failed";
    size_t firstWrite = std::find(log.begin(), log.end(), "write") - log.begin();
    std::string left = older;
    bool expectSaved = false;
    if (failed == "delete GLINTO.$$$") {
      expectSaved = true, left = whole;
    } else if ((size_t)step > firstWrite && failed == "write") {
      size_t written = 0;
      for (size_t i = firstWrite; i + 1 < (size_t)step; ++i)
        written += chunks[i - firstWrite].size();
      left = whole.substr(0, written) + older.substr(written);
    } else if (failed.rfind("seek " + std::to_string(whole.size()), 0) == 0 ||
               failed == "write 0") {
      left = whole + older.substr(whole.size());
    } else if (failed == "commit" || failed == "close") {
      left = whole;
    }
    EXPECT_EQ(saved, expectSaved) << context;
    // What was written goes to the disk, whatever failed after it.
    if ((size_t)step > firstWrite && failed != "commit") {
      EXPECT_EQ(std::count(dos.log.begin(), dos.log.end(), "commit"), 1) << context;
    }
    if (failed == "close") dos.open.clear();  // DOS closes it when the program ends
    dos.pictures.clear();                     // the older one is gone in part, by design
    ExpectFiles({{Picture, left}}, context);
  }
}

// A break in place, from DOS (interrupt 23h) at any call or outside it
// (1Bh) after any call, never stops the writes: from the first write on the
// file is whole again before the run can end, at the next checkpoint after
// the save.
TEST_F(DosFiles, InPlaceABreakWaitsUntilTheFileIsWhole) {
  const std::string whole = Whole(NewPicture());
  const std::string older(whole.size(), 'o');
  Older(0, older);
  dos.room = dos.Used();
  ASSERT_TRUE(Save());
  std::vector<std::string> log = dos.log;
  int firstWrite = (int)(std::find(log.begin(), log.end(), "write") - log.begin()) + 1;
  for (bool fromDos : {true, false}) {
    for (int step = 1; step <= (int)log.size(); ++step) {
      dos = ScriptedDos();
      Older(0, older);
      dos.room = dos.Used();
      (fromDos ? dos.breakAt : dos.breakNotedAfter) = step;
      bool saved = Save();
      std::string context = std::string(fromDos ? "break at " : "Ctrl-Break after ") +
                            log[step - 1] + " (call " + std::to_string(step) + ")";
      bool endsBefore = fromDos && step < firstWrite;  // nothing written yet
      EXPECT_EQ(saved, !endsBefore) << context;
      EXPECT_EQ(dos.ended, endsBefore) << context;
      if (!fromDos) {
        platform::Checkpoint();
        EXPECT_TRUE(dos.ended) << context;
      }
      dos.open.clear();  // a run that ends leaves its handles to DOS
      ExpectFiles({{Picture, endsBefore ? older : whole}}, context);
    }
  }
}

TEST_F(DosFiles, NamesOfTheTemporaryFileAndTheFolderOfTheMadeUpOne) {
  struct Case {
    const char* name;
    const char* temporary;
    const char* folder;
  } cases[] = {
      {"GLINTO.BMP", "create GLINTO.$$$", "unique .\\"},
      {"C:\\VECTORS.TXT", "create C:\\VECTORS.$$$", "unique C:\\"},
      {"A:PIC.BMP", "create A:PIC.$$$", "unique A:.\\"},
      {"SUB.DIR\\README", "create SUB.DIR\\README.$$$", "unique SUB.DIR\\"},
  };
  for (const Case& c : cases) {
    dos = ScriptedDos();
    dos.files[ScriptedDos::Name(c.name)] = File{OlderPicture, 0};
    EXPECT_TRUE(Save(c.name)) << c.name;
    auto has = [&](const char* call) {
      return std::find(dos.log.begin(), dos.log.end(), call) != dos.log.end();
    };
    EXPECT_TRUE(has(c.temporary)) << c.name;
    EXPECT_TRUE(has(c.folder)) << c.name;
    EXPECT_EQ(dos.files.size(), 1u) << c.name << Listing(dos.files);
  }
}

TEST_F(DosFiles, NamesThatCannotBeSavedSafely) {
  std::string tooLong(76, 'A');
  for (const char* name : {"GLINTO.$$$", "C:\\", "", tooLong.c_str()}) {
    EXPECT_EQ(platform::FileCreate(name), -1) << name;
  }
  EXPECT_TRUE(dos.log.empty());
}

TEST_F(DosFiles, OneFileAtATimeAndOnlyThroughItsHandle) {
  int16_t handle = platform::FileCreate(Picture);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(platform::FileCreate("OTHER.TXT"), -1);
  EXPECT_FALSE(platform::FileWrite((int16_t)(handle + 1), "x", 1));
  EXPECT_FALSE(platform::FileClose((int16_t)(handle + 1)));
  EXPECT_TRUE(platform::FileWrite(handle, "", 0));
  EXPECT_TRUE(platform::FileWrite(handle, "x", 1));
  EXPECT_TRUE(platform::FileClose(handle));
  EXPECT_FALSE(platform::FileClose(handle));
  EXPECT_EQ(dos.files[Picture].data, "x");
}

}  // namespace
