// The DOS build's file service (platform/dos/files.cpp, the very source of
// GLINTO.COM) against a scripted DOS: a folder in memory that keeps DOS's
// rules (a rename does not replace a file, a read-only file is not deleted,
// a full disk writes fewer bytes), with failures, Ctrl-Break and power cuts
// placed at every DOS call of a save in turn.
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

const uint16_t AccessDenied = 5;
const uint16_t InvalidHandle = 6;
const uint16_t FailOnInt24 = 83;  // a call that the critical-error handler failed

// One DOS, one folder: names as the service passes them, with a leading
// ".\" (the current folder) taken off.
struct ScriptedDos {
  uint16_t version = 0x0500;
  Folder files;
  size_t room = 10'000'000;  // bytes the disk holds, all files together
  std::map<uint16_t, std::string> open;
  uint16_t nextHandle = 5;
  int uniqueNames = 0;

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
    theDos->open[handle] = n;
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
    theDos->open[handle] = ScriptedDos::Name(path);
    return 0;
  });
}

uint16_t WriteFile(uint16_t handle, const void* data, uint16_t length, uint16_t& written) {
  return theDos->Call("write", [&]() -> uint16_t {
    if (!theDos->open.count(handle)) return InvalidHandle;
    size_t free = theDos->room - std::min(theDos->room, theDos->Used());
    written = (uint16_t)std::min<size_t>(length, free);
    theDos->files[theDos->open[handle]].data.append((const char*)data, written);
    return 0;
  });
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
    if (!theDos->files.count(n)) return FileNotFound;
    if (theDos->files[n].attributes & (ReadOnly | Directory)) return AccessDenied;
    theDos->files.erase(n);
    return 0;
  });
}

uint16_t RenameFile(const char* from, const char* to) {
  std::string f = ScriptedDos::Name(from), t = ScriptedDos::Name(to);
  return theDos->Call("rename " + f + " " + t, [&]() -> uint16_t {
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

const char Picture[] = "GLINTO.BMP";
const std::string OlderPicture = "the older picture, kept byte for byte";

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

std::string Listing(const Folder& files) {
  std::string names;
  for (const auto& f : files)
    names += " " + f.first + "(" + std::to_string(f.second.data.size()) + ")";
  return names;
}

class DosFiles : public ::testing::Test {
 protected:
  void SetUp() override { theDos = &dos; }
  void TearDown() override {
    // Whatever a test did, the service must be idle for the next one.
    EXPECT_TRUE(dos::AbandonFile());
    theDos = nullptr;
  }

  void Older(uint16_t attributes = 0) { dos.files[Picture] = File{OlderPicture, attributes}; }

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

  // A good save leaves the new picture alone; a failed one the older one
  // (or nothing, without one) and no other file either way.
  void ExpectOutcome(bool saved, bool hadOlder, const std::string& context) {
    SCOPED_TRACE(context + ", files:" + Listing(dos.files));
    EXPECT_TRUE(dos.open.empty());
    if (saved) {
      ASSERT_EQ(dos.files.count(Picture), 1u);
      EXPECT_EQ(dos.files[Picture].data, Whole(NewPicture()));
      EXPECT_EQ(dos.files.size(), 1u);
    } else if (hadOlder) {
      ASSERT_EQ(dos.files.count(Picture), 1u);
      EXPECT_EQ(dos.files[Picture].data, OlderPicture);
      EXPECT_EQ(dos.files.size(), 1u);
    } else {
      EXPECT_TRUE(dos.files.empty());
    }
  }

  ScriptedDos dos;
};

TEST_F(DosFiles, ReplacesAnOlderFileThroughAMadeUpName) {
  Older();
  EXPECT_TRUE(Save());
  ExpectOutcome(true, true, "good save");
  std::vector<std::string> expected = {"attributes GLINTO.BMP",
                                       "delete GLINTO.$$$",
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
                                       "rename GLINTO.$$$ GLINTO.BMP",
                                       "delete UNIQUE1"};
  EXPECT_EQ(dos.log, expected);
}

TEST_F(DosFiles, WithoutAnOlderFileTheTemporaryOneIsRenamed) {
  EXPECT_TRUE(Save());
  ExpectOutcome(true, false, "good save");
  EXPECT_EQ(dos.log.back(), "rename GLINTO.$$$ GLINTO.BMP");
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
// else. Two exceptions, each a lone file DOS would not delete: the made-up
// placeholder (empty) and the older file under its made-up name once the
// new one is in place.
TEST_F(DosFiles, AnyOneFailedCallLeavesOneWholeFile) {
  for (bool older : {true, false}) {
    dos = ScriptedDos();
    if (older) Older();
    ASSERT_TRUE(Save());
    int steps = dos.calls;
    std::vector<std::string> log = dos.log;
    for (int step = 1; step <= steps; ++step) {
      dos = ScriptedDos();
      if (older) Older();
      dos.failures[step] = FailOnInt24;
      bool saved = Save();
      std::string context = "call " + std::to_string(step) + " (" + log[step - 1] + ") failed" +
                            (older ? " over an older file" : "");
      const std::string& failed = log[step - 1];
      if (failed == "delete GLINTO.$$$" && step == 2) {
        EXPECT_TRUE(saved) << context;  // the stale file that was not there
      } else if (older && failed == "delete UNIQUE1" && step == steps) {
        EXPECT_TRUE(saved) << context;
        SCOPED_TRACE(context);
        EXPECT_EQ(dos.files["UNIQUE1"].data, OlderPicture);
        dos.files.erase("UNIQUE1");
      } else if (older && failed == "delete UNIQUE1") {
        EXPECT_FALSE(saved) << context;
        EXPECT_EQ(dos.files["UNIQUE1"].data, "");
        dos.files.erase("UNIQUE1");
      } else {
        EXPECT_FALSE(saved) << context;
      }
      if (failed == "close") dos.open.clear();  // DOS closes it when the program ends
      ExpectOutcome(saved, older, context);
    }
  }
}

// The worst a failure can do: the new file cannot take the name and the
// older one cannot go back. The older one is then whole under the made-up
// name; the temporary file is still removed.
TEST_F(DosFiles, WhenTheOlderFileCannotGoBackItStaysWholeUnderItsMadeUpName) {
  Older();
  ASSERT_TRUE(Save());
  int renameNew = 0;
  for (size_t i = 0; i < dos.log.size(); ++i) {
    if (dos.log[i] == "rename GLINTO.$$$ GLINTO.BMP") renameNew = (int)i + 1;
  }
  dos = ScriptedDos();
  Older();
  dos.failures[renameNew] = FailOnInt24;
  dos.failures[renameNew + 1] = FailOnInt24;  // the rename back
  EXPECT_FALSE(Save());
  EXPECT_EQ(dos.files.size(), 1u) << Listing(dos.files);
  EXPECT_EQ(dos.files["UNIQUE1"].data, OlderPicture);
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
  EXPECT_EQ(withoutPicture, 1);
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
  // From the commit on (commit, close, five calls of the replacement, the
  // final delete) the break is passed over.
  EXPECT_EQ(passedOver, 8);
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
    EXPECT_EQ(dos.log[2], c.temporary) << c.name;
    EXPECT_EQ(dos.log[10], c.folder) << c.name;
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
