// How a headless run of the real binary ends when things go wrong around it:
// a signal in the middle of the save, limits on file size and memory, a
// reader that goes away, a sync that fails, a picture that may not be
// replaced, a full disk for the captures, and input with CR line ends. In
// every case no temporary file is left and an older picture stays whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/adapters/profiles.h"
#include "platform/host/adapters/recorded_adapter.h"
#include "program_runner.h"

namespace {

const char OlderPicture[] = "an older picture";
const size_t PictureSize = 921654;

std::vector<std::string> Only(const char* name) { return {name}; }

// The environment of a run with `library` preloaded and `setting` (NAME=
// value) for it. AddressSanitizer wants its runtime first; here it may come
// second.
std::vector<std::string> Preloaded(const char* library, const std::string& setting) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string preload = "LD_PRELOAD=", asanOptions = "ASAN_OPTIONS=";
  preload += library;
  asanOptions += asan ? asan : "";
  asanOptions += ":verify_asan_link_order=0";
  return {preload, setting, asanOptions};
}

TEST(Ending, ASignalDuringTheSaveLeavesNoTemporaryFileAndTheOlderPicture) {
  // strace sends the signal as the finished file is synced: after its last
  // byte, before the rename. A sent fault signal is a signal like any other:
  // no instruction comes back to raise it again.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGSEGV,
                  SIGBUS, SIGABRT, SIGFPE}) {
    SCOPED_TRACE(strsignal(sig));
    ProgramOptions options;
    options.Folder = MakeTempFolder();
    WriteFile(options.Folder + "/GLINTO.BMP", OlderPicture);
    options.Input = "\n\n\n";
    options.Wrapper = Strace(
        {"-e", "trace=fsync", "-e", "inject=fsync:signal=" + std::to_string(sig) + ":when=1"});
    REQUIRE_STRACE(options.Wrapper);
    ExpectEndedBy(RunGlinto(options), sig);
    EXPECT_EQ(ListFolder(options.Folder), Only("GLINTO.BMP"));
    EXPECT_EQ(ReadFile(options.Folder + "/GLINTO.BMP"), OlderPicture);
  }
}

TEST(Ending, ASignalAsTheTemporaryFileIsMadeLeavesNoTemporaryFile) {
  // Sent by another process the moment the file exists, before the ending
  // knows of it: held until it does, the fault signals too.
  for (int sig : {SIGINT, SIGTERM, SIGSEGV, SIGBUS, SIGABRT, SIGFPE}) {
    SCOPED_TRACE(strsignal(sig));
    ProgramOptions options;
    options.Folder = MakeTempFolder();
    WriteFile(options.Folder + "/GLINTO.BMP", OlderPicture);
    options.Input = "\n\n\n";
    options.Environment =
        Preloaded(SIGNALLING_MKSTEMP, "GLINTO_MKSTEMP_SIGNAL=" + std::to_string(sig));
    ExpectEndedBy(RunGlinto(options), sig);
    EXPECT_EQ(ListFolder(options.Folder), Only("GLINTO.BMP"));
    EXPECT_EQ(ReadFile(options.Folder + "/GLINTO.BMP"), OlderPicture);
  }
}

TEST(Ending, AFaultDuringTheSaveLeavesNoTemporaryFileAndTheOlderPicture) {
  // The fault is real, raised by an instruction in the fsync of the
  // finished file: the program cleans up, and the instruction faults again
  // under the action there was before (the default: the fault's signal).
  struct {
    const char* fault;
    int sig;
  } cases[] = {{"SEGV", SIGSEGV}, {"BUS", SIGBUS}, {"ABRT", SIGABRT}, {"FPE", SIGFPE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    ProgramOptions options;
    options.Folder = MakeTempFolder();
    WriteFile(options.Folder + "/GLINTO.BMP", OlderPicture);
    options.Input = "\n\n\n";
    options.Environment = Preloaded(FAULTING_FSYNC, std::string("GLINTO_FSYNC_FAULT=") + c.fault);
    ExpectEndedBy(RunGlinto(options), c.sig);
    EXPECT_EQ(ListFolder(options.Folder), Only("GLINTO.BMP"));
    EXPECT_TRUE(ReadFile(options.Folder + "/GLINTO.BMP") == OlderPicture);
  }
}

TEST(Ending, AFileSizeLimitIsAFailedSave) {
  // SIGXFSZ keeps its default action in the child: the program itself must
  // let the write fail instead of being killed. (The limit holds for the
  // files that take standard output and error too: the message must fit.)
  for (long limit : {54L, 100000L, (long)PictureSize - 1}) {
    SCOPED_TRACE(limit);
    ProgramOptions options;
    options.Folder = MakeTempFolder();
    WriteFile(options.Folder + "/GLINTO.BMP", OlderPicture);
    options.Input = "\n\n\n";
    options.FileSizeLimit = limit;
    ProgramRun run = RunGlinto(options);
    EXPECT_EQ(run.Signal, 0);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, "Cannot write GLINTO.BMP\r\n");
    EXPECT_EQ(ListFolder(options.Folder), Only("GLINTO.BMP"));
    EXPECT_EQ(ReadFile(options.Folder + "/GLINTO.BMP"), OlderPicture);
  }
}

TEST(Ending, StandardOutputThatCannotBeWrittenChangesNothingElse) {
  struct {
    const char* name;
    Output output;
  } cases[] = {
      {"a pipe whose reader is gone", Output::PipeNoReader},
      {"a pipe whose reader takes 10 bytes", Output::PipeReaderLeaves},
      {"no standard output at all", Output::Closed},
      {"/dev/full", Output::DevFull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramOptions options;
    options.Input = "\n\n\n";
    options.StandardOutput = c.output;
    ProgramRun run = RunGlinto(options);
    EXPECT_EQ(run.Signal, 0);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(ListFolder(options.Folder), Only("GLINTO.BMP"));
    EXPECT_TRUE(ReadFile(options.Folder + "/GLINTO.BMP") == Picture());
  }
}

std::string RecordedAdapter(uint16_t totalMemoryBlocks) {
  host::AdapterImage image = host::DefaultAdapter();
  image.Info.TotalMemory = totalMemoryBlocks;
  std::vector<uint8_t> bytes = host::SerializeAdapter(image);
  std::string path = MakeTempFolder() + "/adapter.vbe";
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

// One line on standard error, nothing on standard output, exit code 2.
void ExpectAdapterMemoryRefused(const ProgramRun& run, const ProgramOptions& options) {
  EXPECT_EQ(run.Signal, 0);
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
  EXPECT_NE(run.Err.find("memory"), std::string::npos) << run.Err;
  EXPECT_TRUE(ListFolder(options.Folder).empty());
}

TEST(Ending, AdapterMemoryThatCannotBeAllocatedIsOneLineAndExitCode2) {
  if (Sanitized()) GTEST_SKIP() << "a sanitizer reserves more address space than any limit here";
  const long MB = 1L << 20;
  struct {
    const char* name;
    std::string adapter;
    long limit;
  } cases[] = {
      {"2gb under 1 GB", "2gb", 1024 * MB},
      {"2gb under 2 GB", "2gb", 2048 * MB},
      {"4 GB recorded card under 2 GB", RecordedAdapter(0xFFFF), 2048 * MB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramOptions options;
    options.Input = "\n\n\n";
    options.Environment = {"GLINTO_ADAPTER=" + c.adapter};
    options.AddressSpaceLimit = c.limit;
    ExpectAdapterMemoryRefused(RunGlinto(options), options);
  }

  // The default card: from too little to start at all up to plenty. Each
  // limit gives a whole run or the one line, never a silent abort.
  int refused = 0, whole = 0;
  for (long limit = 4 * MB; limit <= 24 * MB; limit += MB / 4) {
    SCOPED_TRACE(limit);
    ProgramOptions options;
    options.Input = "\n\n\n";
    options.AddressSpaceLimit = limit;
    ProgramRun run = RunGlinto(options);
    if (run.ExitCode == 127 && run.Out.empty()) continue;  // the loader could not start it
    if (run.ExitCode == 2) {
      ++refused;
      ExpectAdapterMemoryRefused(run, options);
    } else {
      ++whole;
      EXPECT_EQ(run.ExitCode, 0) << "signal " << run.Signal << ": " << run.Err;
      EXPECT_TRUE(ReadFile(options.Folder + "/GLINTO.BMP") == Picture());
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(whole, 0);
}

// What strace logged of the save: -y names each descriptor's file.
TEST(Ending, ThePictureIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
  ProgramOptions options;
  options.Input = "\n\n\n";
  std::string log = MakeTempFolder() + "/strace.log";
  options.Wrapper = Strace({"-y", "-e", "trace=fsync,rename"}, log);
  REQUIRE_STRACE(options.Wrapper);
  ProgramRun run = RunGlinto(options);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  std::string text = ReadFile(log);
  size_t file = text.find("fsync(");
  size_t rename = text.find("rename(\".glinto-");
  size_t folder = text.find("fsync(", rename);
  ASSERT_NE(file, std::string::npos) << text;
  ASSERT_NE(rename, std::string::npos) << text;
  ASSERT_NE(folder, std::string::npos) << text;
  EXPECT_LT(file, rename);
  EXPECT_NE(text.find(".glinto-", file), std::string::npos);
  // The folder by its own name: a path above it may be shown resolved.
  const std::string name = options.Folder.substr(options.Folder.rfind('/'));
  const size_t end = text.find(">) = 0", folder);
  ASSERT_NE(end, std::string::npos) << text;
  EXPECT_EQ(text.substr(end - name.size(), name.size()), name) << text;
}

TEST(Ending, AFailedSyncIsAFailedSave) {
  struct {
    const char* name;
    int when;         // which fsync fails: 1 the file's, 2 the folder's
    bool olderStays;  // else the new picture is already in place
  } cases[] = {
      {"the file cannot be synced", 1, true},
      {"the folder cannot be synced after the rename", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramOptions options;
    options.Folder = MakeTempFolder();
    WriteFile(options.Folder + "/GLINTO.BMP", OlderPicture);
    options.Input = "\n\n\n";
    options.Wrapper = Strace(
        {"-e", "trace=fsync", "-e", "inject=fsync:error=EIO:when=" + std::to_string(c.when)});
    REQUIRE_STRACE(options.Wrapper);
    ProgramRun run = RunGlinto(options);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, "Cannot write GLINTO.BMP\r\n");
    EXPECT_EQ(ListFolder(options.Folder), Only("GLINTO.BMP"));
    std::string now = ReadFile(options.Folder + "/GLINTO.BMP");
    if (c.olderStays) {
      EXPECT_EQ(now, OlderPicture);
    } else {
      EXPECT_TRUE(now == Picture());
    }
  }
}

struct stat StatOf(const std::string& path) {
  struct stat st = {};
  lstat(path.c_str(), &st);
  return st;
}

TEST(Ending, APictureThatMayNotBeWrittenStaysAsItIs) {
  const passwd* nobody = getpwnam("nobody");
  const bool asRoot = geteuid() == 0;
  struct {
    const char* name;
    bool byNobody;    // run as nobody, in a folder that nobody may write
    bool nobodyOwns;  // the older picture is nobody's (else root's)
    mode_t mode;
  } cases[] = {
      {"read-only by its mode, for root too", false, false, 0444},
      {"no write permission at all", false, false, 0000},
      {"another user's file", true, false, 0644},
      {"the user's own read-only file", true, true, 0444},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.byNobody && !(asRoot && nobody && CanRunAs((int)nobody->pw_uid))) {
      std::printf("skipped: %s (needs root and a user nobody who can run the binary)\n", c.name);
      continue;
    }
    ProgramOptions options;
    options.Folder = MakeTempFolder();
    std::string picture = options.Folder + "/GLINTO.BMP";
    WriteFile(picture, OlderPicture);
    ASSERT_EQ(chmod(picture.c_str(), c.mode), 0);
    if (c.byNobody) {
      options.User = (int)nobody->pw_uid;
      ASSERT_EQ(chmod(options.Folder.c_str(), 0777), 0);
      if (c.nobodyOwns) {
        ASSERT_EQ(chown(picture.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
      }
    }
    const struct stat before = StatOf(picture);
    options.Input = "\n\n\n";
    ProgramRun run = RunGlinto(options);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, "Cannot write GLINTO.BMP\r\n");
    EXPECT_EQ(ListFolder(options.Folder), Only("GLINTO.BMP"));
    const struct stat after = StatOf(picture);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    chmod(picture.c_str(), 0644);
    EXPECT_EQ(ReadFile(picture), OlderPicture);
  }
}

TEST(Ending, ALinkOrAFolderNamedGlintoBmp) {
  // The user's own symbolic link stays and what it points at gets the
  // picture (the other cases of links: save_test.cpp).
  ProgramOptions link;
  link.Folder = MakeTempFolder();
  WriteFile(link.Folder + "/target.bmp", OlderPicture);
  ASSERT_EQ(symlink("target.bmp", (link.Folder + "/GLINTO.BMP").c_str()), 0);
  link.Input = "\n\n\n";
  EXPECT_EQ(RunGlinto(link).ExitCode, 0);
  EXPECT_TRUE(S_ISLNK(StatOf(link.Folder + "/GLINTO.BMP").st_mode));
  EXPECT_TRUE(ReadFile(link.Folder + "/target.bmp") == Picture());
  EXPECT_EQ(ListFolder(link.Folder), (std::vector<std::string>{"GLINTO.BMP", "target.bmp"}));

  // A folder cannot be replaced.
  ProgramOptions folder;
  folder.Folder = MakeTempFolder();
  ASSERT_EQ(mkdir((folder.Folder + "/GLINTO.BMP").c_str(), 0755), 0);
  folder.Input = "\n\n\n";
  ProgramRun run = RunGlinto(folder);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "Cannot write GLINTO.BMP\r\n");
  EXPECT_EQ(ListFolder(folder.Folder), Only("GLINTO.BMP"));
}

// Mounts a tmpfs of `bytes` on `folder`, in a mount namespace of this test
// process alone (ctest runs each test in a process of its own).
bool MountSmallDisk(const std::string& folder, long bytes, std::string& why) {
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why = std::string("no mount namespace: ") + std::strerror(errno);
    return false;
  }
  std::string size = "size=" + std::to_string(bytes);
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) != 0) {
    why = std::string("no tmpfs: ") + std::strerror(errno);
    return false;
  }
  return true;
}

void FillUp(const std::string& folder) {
  int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
  std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  close(fd);
}

TEST(Ending, CapturesOnAFullDiskLeaveNoPartFileAndKeepOlderOnes) {
  struct {
    const char* name;
    bool fullFromTheStart;  // else the plan view fits and the picture does not
  } cases[] = {{"room for the plan view only", false}, {"no room at all", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shots = MakeTempFolder(), why;
    if (!MountSmallDisk(shots, 64 * 1024, why)) GTEST_SKIP() << why;
    WriteFile(shots + "/wait-3.png", "an older capture");
    if (c.fullFromTheStart) FillUp(shots);
    ProgramOptions options;
    options.Input = "\n\n\n";
    options.Environment = {"GLINTO_CAPTURE=" + shots};
    ProgramRun run = RunGlinto(options);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(ReadFile(options.Folder + "/GLINTO.BMP") == Picture());
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
    std::string failed = c.fullFromTheStart ? "wait-2.png" : "wait-3.png";
    EXPECT_NE(run.Err.find(failed), std::string::npos) << run.Err;
    std::vector<std::string> left = ListFolder(shots);
    left.erase(std::remove(left.begin(), left.end(), "filler"), left.end());
    if (c.fullFromTheStart) {
      EXPECT_EQ(left, Only("wait-3.png"));
    } else {
      EXPECT_EQ(left, (std::vector<std::string>{"wait-2.png", "wait-3.png"}));
      EXPECT_GT(ReadFile(shots + "/wait-2.png").size(), 1000u);
    }
    EXPECT_EQ(ReadFile(shots + "/wait-3.png"), "an older capture");
    umount(shots.c_str());
  }
}

TEST(Ending, CapturesUnderAFileSizeLimit) {
  // The plan view (about 9 KB) fits under the limit, the picture does not,
  // nor does GLINTO.BMP.
  std::string shots = MakeTempFolder();
  WriteFile(shots + "/wait-3.png", "an older capture");
  ProgramOptions options;
  options.Input = "\n\n\n";
  options.Environment = {"GLINTO_CAPTURE=" + shots};
  options.FileSizeLimit = 40000;
  ProgramRun run = RunGlinto(options);
  EXPECT_EQ(run.Signal, 0);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("wait-3.png"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("Cannot write GLINTO.BMP\r\n"), std::string::npos) << run.Err;
  EXPECT_EQ(ListFolder(shots), (std::vector<std::string>{"wait-2.png", "wait-3.png"}));
  EXPECT_EQ(ReadFile(shots + "/wait-3.png"), "an older capture");
  EXPECT_TRUE(ListFolder(options.Folder).empty());
}

TEST(Ending, AWaitEndsAtCrOrLfAndCrLfIsOneLineEnd) {
  // Standard input stays open: a wait that does not end at its line end
  // would hang until the run is killed.
  for (const char* input : {"\r\r\r", "\r\n\r\n\r\n", "\n\r\n\r", "a\rb\nc\r\n"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(input)));
    ProgramOptions options;
    options.Input = input;
    options.KeepInputOpen = true;
    options.TimeoutSeconds = 30;
    ProgramRun run = RunGlinto(options);
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(ReadFile(options.Folder + "/GLINTO.BMP") == Picture());
  }

  // Two CR LF pairs are two line ends: the run stops in the third wait, and
  // the next LF ends it.
  std::string shots = MakeTempFolder();
  ProgramOptions options;
  options.Input = "\r\n\r\n";
  options.KeepInputOpen = true;
  options.TimeoutSeconds = 30;
  options.Environment = {"GLINTO_CAPTURE=" + shots};
  RunningProgram program(options);
  ASSERT_TRUE(WaitFor([&] { return FileExists(shots + "/wait-3.png"); }, 30));
  ASSERT_TRUE(program.BlockedReadingInput(30));
  EXPECT_FALSE(FileExists(options.Folder + "/GLINTO.BMP"));
  program.Type("\n");
  ProgramRun run = program.Finish();
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(FileExists(options.Folder + "/GLINTO.BMP"));
}

}  // namespace
