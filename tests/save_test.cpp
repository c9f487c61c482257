// How the real binary saves GLINTO.BMP over what the user set up: the
// older file's owner, group and mode, hard links, symbolic links, folders
// the user may not write, append-only folders and names that are not
// regular files; and what a signal or an error in the middle of a write in
// place leaves. Most cases need root (to hand files to `nobody` and to set
// a folder's flags) and say so when skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

// Sixteen characters, far shorter than the 921654 bytes of a saved picture and not a bitmap at
// all, so finding this text afterwards proves that a save left the file alone.
const char OlderPicture[] = "an older picture";

// Gives a list that EXPECT_EQ can compare with ListFolder's result. The comparison goes element by
// element, so the names must be passed in sorted order.
std::vector<std::string> Names(std::initializer_list<const char*> names) {
  return std::vector<std::string>(names.begin(), names.end());
}

struct stat StatOf(const std::string& path) {
  // lstat describes a symbolic link itself and not its target, which the link tests depend on. A
  // failed call is not reported: a missing name gives the zero-filled struct, with inode 0 and a
  // mode that is no file type.
  struct stat st = {};
  lstat(path.c_str(), &st);
  return st;
}

// A plain run in `options.Folder`.
ProgramRun Save(ProgramOptions& options) {
  // Whatever input the caller had set is replaced; the other options stay as they are, so the
  // folder, user, limits and wrapper must be filled in before the call.
  options.Input = "\n\n\n";
  return RunGlinto(options);
}

void ExpectRefused(const ProgramRun& run) {
  // A run that hangs is told apart from one that fails by itself, and the whole error text must
  // match, so a crash or any extra message fails here too.
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "Cannot write GLINTO.BMP\r\n");
}

// The user `nobody`, when this test runs as root and nobody can run the
// binary; else null, and `why` says so.
const passwd* Nobody(std::string& why) {
  const passwd* nobody = getpwnam("nobody");
  // The order of the tests matters: CanRunAs is reached only as root and with an entry found, so a
  // null pointer is not followed. The entry belongs to the C library, which may overwrite it at a
  // later getpwnam; callers must not free it.
  if (geteuid() != 0 || !nobody || !CanRunAs((int)nobody->pw_uid)) {
    why = "needs root and a user nobody who can run the binary";
    return nullptr;
  }
  return nobody;
}

// Sets the append-only flag of `folder` (chattr +a) while it lives.
class AppendOnlyFolder {
 public:
  explicit AppendOnlyFolder(const std::string& folder) : folder_(folder) {
    // A read-only descriptor is enough for the flag calls, and it stays open for the destructor to
    // use. When any step fails the object still exists, but why_ holds the reason and the caller
    // has to look at Why() before relying on the flag.
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd_ < 0 || ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) {
      why_ = std::string("no flags on this file system: ") + std::strerror(errno);
      return;
    }
    // The flag is added to those just read, because the set call replaces the whole set and would
    // otherwise drop the folder's other flags.
    flags |= FS_APPEND_FL;
    if (ioctl(fd_, FS_IOC_SETFLAGS, &flags) != 0) {
      why_ = std::string("cannot make a folder append-only: ") + std::strerror(errno);
    }
  }
  // The flags are read afresh and only the append-only bit is cleared. Without this the folder's
  // names could not be removed later, not even by root. After a failed open fd_ is still -1 and
  // nothing is done.
  ~AppendOnlyFolder() {
    int flags = 0;
    if (fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_APPEND_FL;
      ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0) close(fd_);
  }
  // A copy would share the descriptor: the first of the two to go would clear the flag and close
  // the descriptor while the other still counted on both.
  AppendOnlyFolder(const AppendOnlyFolder&) = delete;
  AppendOnlyFolder& operator=(const AppendOnlyFolder&) = delete;
  // Empty when the folder is append-only now.
  const std::string& Why() const { return why_; }

 private:
  std::string folder_, why_;
  int fd_ = -1;
};

TEST(Save, TheNewPictureKeepsTheOlderOnesOwnerGroupAndMode) {
  std::string why;
  const passwd* nobody = Nobody(why);
  if (!nobody) GTEST_SKIP() << why;
  const uid_t root = 0;
  struct {
    const char* name;
    bool byNobody;  // run as nobody, in a folder anyone may write
    uid_t owner;
    gid_t group;
    mode_t mode;
  } cases[] = {
      {"root's private file", false, root, 0, 0600},
      {"nobody's file, its group may read, run by root", false, nobody->pw_uid, nobody->pw_gid,
       0640},
      {"nobody's private file, run by nobody", true, nobody->pw_uid, nobody->pw_gid, 0600},
      {"nobody's file that others may write, run by nobody", true, nobody->pw_uid, nobody->pw_gid,
       0606},
      // Nobody may not give a file to root, but may keep its group, which
      // is not the one a new file gets in a set-group-ID folder of root's.
      {"root's file of nobody's group, run by nobody", true, root, nobody->pw_gid, 0660},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramOptions options;
    options.Folder = MakeTempFolder();
    const std::string picture = options.Folder + "/GLINTO.BMP";
    WriteFile(picture, OlderPicture);
    // The test runs as root here, so it can hand the file to any owner and group before the run;
    // the run itself may have fewer rights.
    ASSERT_EQ(chown(picture.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(picture.c_str(), c.mode), 0);
    if (c.byNobody) {
      options.User = (int)nobody->pw_uid;
      // In a folder with mode 02777 a new file takes the folder's group, root's, instead of that
      // of the process. The last case therefore passes only if the save sets the older file's
      // group itself. In a 0777 folder nobody's new file would have the right group anyway.
      ASSERT_EQ(chmod(options.Folder.c_str(), c.owner == root ? 02777 : 0777), 0);
    }
    ProgramRun run = Save(options);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    const struct stat st = StatOf(picture);
    // The mask drops the file type and keeps the permission bits together with set-user-ID,
    // set-group-ID and sticky, so an extra special bit would show as well.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    // A process without root's rights cannot give files away, so a run by nobody ends with nobody
    // as owner. In the last case the owner thus changes from root to nobody while group and mode
    // 0660 stay.
    EXPECT_EQ(st.st_uid, c.byNobody ? nobody->pw_uid : c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(st.st_nlink, 1u);
    // The picture must be the only name left, so a temporary file that outlives the save fails the
    // test.
    EXPECT_EQ(ListFolder(options.Folder), Names({"GLINTO.BMP"}));
    EXPECT_TRUE(ReadFile(picture) == Picture());
  }
}

TEST(Save, AHardLinkedPictureStaysSharedWithItsOtherName) {
  struct {
    const char* name;
    // The two sizes, 16 and 2000000 bytes, lie on either side of the picture's 921654: the first
    // file has to grow, the second has to lose its last 1078346 bytes.
    size_t olderSize;
  } cases[] = {{"shorter than the picture", sizeof OlderPicture - 1},
               {"longer than the picture: cut to size", 2000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramOptions options;
    options.Folder = MakeTempFolder();
    const std::string picture = options.Folder + "/GLINTO.BMP";
    const std::string other = options.Folder + "/kept.bmp";
    WriteFile(picture, std::string(c.olderSize, 'z'));
    ASSERT_EQ(chmod(picture.c_str(), 0640), 0);
    ASSERT_EQ(link(picture.c_str(), other.c_str()), 0);
    // The inode number is what tells writing in place from replacing: a new file renamed over
    // GLINTO.BMP would have another number, and kept.bmp would keep the old contents.
    const ino_t inode = StatOf(picture).st_ino;
    ProgramRun run = Save(options);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(ListFolder(options.Folder), Names({"GLINTO.BMP", "kept.bmp"}));
    EXPECT_EQ(StatOf(picture).st_ino, inode);
    EXPECT_EQ(StatOf(other).st_ino, inode);
    EXPECT_EQ(StatOf(picture).st_nlink, 2u);
    EXPECT_EQ(StatOf(picture).st_mode & 07777, 0640u);
    // The picture is read through the other name, which shows it only if both names still lead to
    // one file.
    EXPECT_TRUE(ReadFile(other) == Picture());
  }
}

TEST(Save, AWritablePictureInAFolderTheUserMayNotWriteIsWrittenInPlace) {
  std::string why;
  const passwd* nobody = Nobody(why);
  if (!nobody) GTEST_SKIP() << why;
  struct {
    const char* name;
    // With 0755 nobody can neither create nor rename names in root's folder. With 01777 nobody can
    // create a file, but the sticky bit forbids renaming it over a file of root's. Either way only
    // the older file itself can be written.
    mode_t folderMode;  // root's folder
    bool nobodyOwns;    // else root's file that anyone may write
  } cases[] = {
      {"nobody's picture in root's folder", 0755, true},
      {"root's picture for all to write in root's folder", 0755, false},
      {"root's picture for all to write in a sticky folder", 01777, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramOptions options;
    options.Folder = MakeTempFolder();
    options.User = (int)nobody->pw_uid;
    const std::string picture = options.Folder + "/GLINTO.BMP";
    WriteFile(picture, OlderPicture);
    if (c.nobodyOwns) {
      ASSERT_EQ(chown(picture.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
      ASSERT_EQ(chmod(picture.c_str(), 0644), 0);
    } else {
      ASSERT_EQ(chmod(picture.c_str(), 0666), 0);
    }
    ASSERT_EQ(chmod(options.Folder.c_str(), c.folderMode), 0);
    // Taken after the owner and mode are set, so that the comparison below covers the effect of
    // the run alone. The whole st_mode is compared, file type included.
    const struct stat before = StatOf(picture);
    ProgramRun run = Save(options);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    const struct stat after = StatOf(picture);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(ListFolder(options.Folder), Names({"GLINTO.BMP"}));
    EXPECT_TRUE(ReadFile(picture) == Picture());
  }
}

TEST(Save, AnAppendOnlyFolderGetsThePictureAndNoOtherName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder append-only";
  struct {
    const char* name;
    bool older;
    // The limit of 100000 bytes used below is less than the 921654 the picture needs, so the save
    // cannot succeed under it.
    long fileSizeLimit;  // -1: none
    bool saved;
  } cases[] = {
      {"a new picture", false, -1, true},
      {"over an older picture", true, -1, true},
      {"a new picture that does not fit the file size limit", false, 100000, false},
      {"an older picture and a file size limit", true, 100000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramOptions options;
    options.Folder = MakeTempFolder();
    const std::string picture = options.Folder + "/GLINTO.BMP";
    if (c.older) WriteFile(picture, OlderPicture);
    // Without an older picture this is 0 from the zero-filled struct; the value is used only when
    // c.older is set.
    const ino_t inode = StatOf(picture).st_ino;
    options.FileSizeLimit = c.fileSizeLimit;
    // Declared outside the block so that the result outlives appendOnly. The flag is on only
    // during the run and is cleared again before the checks.
    ProgramRun run;
    {
      AppendOnlyFolder appendOnly(options.Folder);
      // The skip returns from the whole test, so the remaining cases are not tried either. The
      // destructor of appendOnly still runs on the way out.
      if (!appendOnly.Why().empty()) GTEST_SKIP() << appendOnly.Why();
      run = Save(options);
    }
    if (c.saved) {
      EXPECT_EQ(run.ExitCode, 0) << run.Err;
      EXPECT_TRUE(ReadFile(picture) == Picture());
    } else {
      ExpectRefused(run);
    }
    // Names can be added to an append-only folder but not renamed or removed, so a temporary name
    // would stay and show here. A refused save with no older picture must leave the folder empty.
    EXPECT_EQ(ListFolder(options.Folder),
              c.saved || c.older ? Names({"GLINTO.BMP"}) : std::vector<std::string>{});
    if (c.older) {
      // Checked for saved and refused runs alike: the older file is never exchanged for another,
      // and a refused save must also leave its contents untouched.
      EXPECT_EQ(StatOf(picture).st_ino, inode);
      if (!c.saved) {
        EXPECT_EQ(ReadFile(picture), OlderPicture);
      }
    }
  }
}

// Makes a symbolic link `name` -> `to`, owned by `owner`.
void MakeLink(const std::string& to, const std::string& name, uid_t owner) {
  // The target need not exist, and a relative one is resolved from the link's own folder. A failed
  // ASSERT leaves only this function, so the calling test goes on.
  ASSERT_EQ(symlink(to.c_str(), name.c_str()), 0);
  // lchown changes the link and not the file behind it; a group of -1 leaves the group as it is.
  ASSERT_EQ(lchown(name.c_str(), owner, (gid_t)-1), 0);
}

mode_t CreationMode() {
  // The mask can be read only by setting another, so it is 0 for a moment and then put back; no
  // other thread should create files meanwhile. With a mask of 022 the result is 0666 & ~022 =
  // 0644.
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

TEST(Save, TheUsersOwnLinkIsFollowedToAFileOrToNoFile) {
  // The run is in top/here; "TOP" in a link stands for the full path of top.
  struct {
    const char* name;
    const char* to;      // what GLINTO.BMP points at
    const char* target;  // the file that gets the picture, below top
    bool targetExists;
  } cases[] = {
      {"to a file beside it", "target.bmp", "here/target.bmp", true},
      {"to a file in another folder", "../pictures/target.bmp", "pictures/target.bmp", true},
      {"by a full path", "TOP/pictures/target.bmp", "pictures/target.bmp", true},
      {"to no file yet", "../pictures/new.bmp", "pictures/new.bmp", false},
      {"through a second link", "second", "pictures/target.bmp", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string top = MakeTempFolder();
    ProgramOptions options;
    options.Folder = top + "/here";
    ASSERT_EQ(mkdir(options.Folder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((top + "/pictures").c_str(), 0755), 0);
    const std::string target = top + "/" + c.target;
    if (c.targetExists) {
      WriteFile(target, OlderPicture);
      ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    }
    std::string to = c.to;
    // rfind with position 0 tests for a prefix. "TOP/pictures/target.bmp" loses its first three
    // characters and becomes the path of top followed by "/pictures/target.bmp".
    if (to.rfind("TOP", 0) == 0) to = top + to.substr(3);
    // Here GLINTO.BMP points at "second", which points at the target by its full path, so the save
    // has to follow two links.
    if (to == "second") MakeLink(target, options.Folder + "/second", geteuid());
    MakeLink(to, options.Folder + "/GLINTO.BMP", geteuid());
    ProgramRun run = Save(options);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    // StatOf does not follow links, so this shows that GLINTO.BMP is still a link and was not
    // replaced by the picture.
    EXPECT_TRUE(S_ISLNK(StatOf(options.Folder + "/GLINTO.BMP").st_mode));
    EXPECT_TRUE(S_ISREG(StatOf(target).st_mode));
    // An existing target keeps its 0600, while a file made by the save gets the mode any new file
    // would get under the current mask.
    EXPECT_EQ(StatOf(target).st_mode & 07777, c.targetExists ? 0600 : CreationMode());
    EXPECT_TRUE(ReadFile(target) == Picture());
    // No other name in either folder.
    std::vector<std::string> here = {"GLINTO.BMP"}, pictures;
    if (to == "second") here.push_back("second");
    const std::string targetName = target.substr(target.rfind('/') + 1);
    (std::string(c.target).rfind("here/", 0) == 0 ? here : pictures).push_back(targetName);
    // The target's name was appended last, so the list is sorted to match ListFolder. `pictures`
    // needs no sorting, as it holds one name at most: none for "here/target.bmp", one for the
    // other targets.
    std::sort(here.begin(), here.end());
    EXPECT_EQ(ListFolder(options.Folder), here);
    EXPECT_EQ(ListFolder(top + "/pictures"), pictures);
  }
}

TEST(Save, AnyOtherLinkIsReplacedAndWhatItPointsAtStays) {
  const passwd* nobody = getpwnam("nobody");
  const bool asRoot = geteuid() == 0;
  struct {
    const char* name;
    bool nobodyOwns;  // needs root
    const char* to;
  } cases[] = {
      {"another user's link to a file", true, "target.bmp"},
      {"another user's link to no file", true, "new.bmp"},
      {"the user's link to a folder", false, "target.dir"},
      {"the user's link to a FIFO", false, "target.fifo"},
      {"the user's link to no file in no folder", false, "nowhere/new.bmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only this case is passed over, since the user's own links can be tested without root. The
    // check also ensures that `nobody` is not null where its user number is read below.
    if (c.nobodyOwns && !(asRoot && nobody)) {
      std::printf("skipped: %s (needs root and a user nobody)\n", c.name);
      continue;
    }
    ProgramOptions options;
    options.Folder = MakeTempFolder();
    WriteFile(options.Folder + "/target.bmp", OlderPicture);
    ASSERT_EQ(mkdir((options.Folder + "/target.dir").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((options.Folder + "/target.fifo").c_str(), 0644), 0);
    MakeLink(c.to, options.Folder + "/GLINTO.BMP", c.nobodyOwns ? nobody->pw_uid : geteuid());
    // Opening a FIFO for writing waits until a reader comes, and there is none. A save that
    // followed the link would hang, and the time limit turns that into a failed check.
    options.TimeoutSeconds = 60;
    ProgramRun run = Save(options);
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_TRUE(S_ISREG(StatOf(options.Folder + "/GLINTO.BMP").st_mode));
    EXPECT_TRUE(ReadFile(options.Folder + "/GLINTO.BMP") == Picture());
    EXPECT_EQ(ReadFile(options.Folder + "/target.bmp"), OlderPicture);
    EXPECT_TRUE(S_ISDIR(StatOf(options.Folder + "/target.dir").st_mode));
    EXPECT_TRUE(S_ISFIFO(StatOf(options.Folder + "/target.fifo").st_mode));
    // The list also shows that the dangling links were not followed: neither "new.bmp" nor
    // "nowhere" may appear.
    EXPECT_EQ(ListFolder(options.Folder),
              Names({"GLINTO.BMP", "target.bmp", "target.dir", "target.fifo"}));
  }
}

// A Unix socket bound to `path`, left in place as a name.
bool MakeSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating zero as well, so a length equal to the size of
  // sun_path is already too long.
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  // Closing the descriptor does not remove the name that bind made, and that name is all the test
  // needs.
  close(fd);
  return bound;
}

TEST(Save, ANameThatIsNotARegularFileIsNeverReplacedOrWritten) {
  struct {
    const char* name;
    mode_t type;
  } cases[] = {
      {"a FIFO (no reader: a write would wait)", S_IFIFO},
      {"a character device like /dev/null", S_IFCHR},
      {"a block device", S_IFBLK},
      {"a socket", S_IFSOCK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramOptions options;
    options.Folder = MakeTempFolder();
    const std::string name = options.Folder + "/GLINTO.BMP";
    if (c.type == S_IFSOCK) {
      // The socket's path must fit sockaddr_un: it is made where the run is.
      if (!MakeSocket(name)) {
        std::printf("skipped: %s (%s)\n", c.name, std::strerror(errno));
        continue;
      }
    } else if (c.type == S_IFIFO) {
      ASSERT_EQ(mkfifo(name.c_str(), 0666), 0);
    } else {
      if (geteuid() != 0) {
        std::printf("skipped: %s (needs root to make a device node)\n", c.name);
        continue;
      }
      // mknod takes the file type and the permissions in one value. The numbers 1 and 3 are those
      // of /dev/null for a character device; the block device node gets the same pair.
      ASSERT_EQ(mknod(name.c_str(), c.type | 0666, makedev(1, 3)), 0) << std::strerror(errno);
    }
    const struct stat before = StatOf(name);
    options.TimeoutSeconds = 60;
    ExpectRefused(Save(options));
    const struct stat after = StatOf(name);
    // A regular file put in place of the special one would change the type bits in st_mode, and
    // another node of the same type would change the inode.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ListFolder(options.Folder), Names({"GLINTO.BMP"}));
  }
}

// An older picture with a second name: saved in place.
std::string HardLinkedOlderPicture(ProgramOptions& options, const std::string& content) {
  // The caller's options get a fresh folder here, so each call starts with exactly two names for
  // one file.
  options.Folder = MakeTempFolder();
  const std::string picture = options.Folder + "/GLINTO.BMP";
  WriteFile(picture, content);
  link(picture.c_str(), (options.Folder + "/kept.bmp").c_str());
  return picture;
}

TEST(Save, ASignalDuringAWriteInPlaceEndsTheRunOnceThePictureIsWhole) {
  // strace sends the signal at each step of the write over the older
  // picture: the run ends by it, after the last step.
  struct {
    const char* call;
    int sig;
  } cases[] = {{"pwrite64", SIGINT},   {"pwrite64", SIGTERM}, {"pwrite64", SIGHUP},
               {"pwrite64", SIGSEGV},  {"pwrite64", SIGABRT}, {"ftruncate", SIGTERM},
               {"ftruncate", SIGQUIT}, {"fsync", SIGINT},     {"fsync", SIGBUS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + ", " + strsignal(c.sig));
    ProgramOptions options;
    const std::string picture = HardLinkedOlderPicture(options, std::string(2000000, 'z'));
    // For ftruncate and SIGTERM this gives "inject=ftruncate:signal=15:when=1": strace delivers
    // the signal at the first such call only, and the later steps run undisturbed.
    options.Wrapper =
        Strace({"-e", std::string("trace=") + c.call, "-e",
                std::string("inject=") + c.call + ":signal=" + std::to_string(c.sig) + ":when=1"});
    REQUIRE_STRACE(options.Wrapper);
    // The run has to end by the signal itself and not by an exit code, although the checks below
    // demand a complete picture, cut to size, under both names.
    ExpectEndedBy(Save(options), c.sig);
    EXPECT_EQ(ListFolder(options.Folder), Names({"GLINTO.BMP", "kept.bmp"}));
    EXPECT_TRUE(ReadFile(picture) == Picture());
    EXPECT_EQ(StatOf(picture).st_nlink, 2u);
  }
}

TEST(Save, AnErrorDuringAWriteInPlaceIsAFailedSave) {
  // The older picture is longer than the new one, so that a write which is
  // not cut to size shows.
  const std::string older(2000000, 'z');
  // The first 921654 bytes are the new picture and the other 1078346 are still 'z', 2000000 in
  // all: what remains when everything is written but the file is not shortened.
  const std::string newThenOlder = Picture() + older.substr(Picture().size());
  struct {
    const char* name;
    const char* inject;  // strace's
    long fileSizeLimit;
    // A reference, so that the check after the run can tell by address whether a case expects the
    // older picture to stay, whatever text that file really held.
    const std::string& left;
  } cases[] = {
      {"no room on the disk", "fallocate:error=ENOSPC", -1, older},
      {"the write fails", "pwrite64:error=EIO", -1, older},
      {"the file size limit", "", 100000, older},
      {"the cut fails", "ftruncate:error=EIO", -1, newThenOlder},
      {"the sync fails", "fsync:error=EIO", -1, Picture()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramOptions options;
    const std::string picture = HardLinkedOlderPicture(options, older);
    options.FileSizeLimit = c.fileSizeLimit;
    // A larger older picture is written over without new room; a shorter
    // one is what fallocate makes room for.
    if (std::string(c.inject).rfind("fallocate", 0) == 0) {
      WriteFile(picture, OlderPicture);
    }
    // Read only now because the fallocate case has just put the short text in place of `older`;
    // what must survive is this content, not the 2000000 bytes.
    const std::string before = ReadFile(picture);
    // The file size limit case has an empty string here: the limit alone makes the save fail, so
    // it runs without strace.
    if (*c.inject) {
      options.Wrapper = Strace({"-e", std::string("inject=") + c.inject});
      REQUIRE_STRACE(options.Wrapper);
    }
    ExpectRefused(Save(options));
    EXPECT_EQ(ListFolder(options.Folder), Names({"GLINTO.BMP", "kept.bmp"}));
    const std::string now = ReadFile(picture);
    if (&c.left == &older) {
      EXPECT_TRUE(now == before) << now.size() << " bytes";
    } else {
      // After a failed cut or sync the new bytes are already in the file, and the save must still
      // report failure. After the failed sync the file even equals the whole new picture.
      EXPECT_TRUE(now == c.left) << now.size() << " bytes";
    }
  }
}

TEST(Save, AFileThatTookTheNameBeforeAWriteInPlaceIsLeftAsItIs) {
  // Between the look at the older picture and the write over it, another
  // file is renamed over GLINTO.BMP: the save writes into neither.
  ProgramOptions options;
  const std::string picture = HardLinkedOlderPicture(options, OlderPicture);
  const std::string other = options.Folder + "/other.bmp";
  WriteFile(other, "another file");
  // A rename keeps the inode number, so this number found under GLINTO.BMP after the run proves
  // that the exchange took place.
  const ino_t inode = StatOf(other).st_ino;
  const char* asan = std::getenv("ASAN_OPTIONS");
  // AddressSanitizer refuses to start when a preloaded library comes before its runtime, so that
  // check is switched off. The options already in the environment are kept in front, and an unset
  // variable counts as empty text.
  options.Environment = {
      std::string("LD_PRELOAD=") + SWAPPING_OPEN, "GLINTO_SWAP_IN=" + other,
      std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
  ExpectRefused(Save(options));
  // other.bmp is gone because the rename moved it to GLINTO.BMP. The older picture has lost that
  // name and lives on as kept.bmp, where its text must be unchanged.
  EXPECT_EQ(ListFolder(options.Folder), Names({"GLINTO.BMP", "kept.bmp"}));
  EXPECT_EQ(StatOf(picture).st_ino, inode);
  EXPECT_EQ(ReadFile(picture), "another file");
  EXPECT_EQ(ReadFile(options.Folder + "/kept.bmp"), OlderPicture);
}

}  // namespace
