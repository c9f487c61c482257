/*
 * Turns the command line into a finished answer, a refusal or the name of the picture file. A lone
 * --help or --version is printed to standard output, the help being two fixed texts around a
 * GLINTO_ADAPTER entry built from the profile table. Other arguments are read from left to right,
 * and the first that does not fit ends the reading with one line on standard error. The result is
 * an exit code, or -1 when there is nothing to answer or refuse and the run can go on.
 */
#include "platform/host/arguments.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/adapters/profiles.h"
#include "platform/host/escaped.h"

#ifndef GLINTO_VERSION
#error "GLINTO_VERSION comes from the build (the project's version)"
#endif

namespace host {

namespace {

// Ends with the settings heading, so AdapterEntry's text has to follow directly and SettingsEnd
// after it.
const char UsageStart[] =
    "Usage: glinto [-o FILE]\n"
    "   or: glinto --help | --version\n"
    "\n"
    "Traces a built-in scene of six spheres and one light on a simulated VESA\n"
    "adapter, exactly as the DOS program GLINTO.COM does on a real one, and\n"
    "writes the picture to GLINTO.BMP in the current folder, or to FILE.\n"
    "\n"
    "The run lists the adapter and its modes and prompts \"Press ENTER\". Each\n"
    "ENTER is one line of standard input (its text is ignored), or Return pressed\n"
    "in the live window.\n"
    "  1st ENTER  shows the plan view: the scene from above, with two sample rays\n"
    "  2nd ENTER  clears the screen and traces the picture in four passes\n"
    "  3rd ENTER  writes GLINTO.BMP (640 x 480, 24 bits) and ends the run\n"
    "At the end of standard input every wait returns at once: glinto </dev/null\n"
    "When standard input is a terminal and standard output is not, each wait\n"
    "names its ENTER on standard error.\n"
    "\n"
    "Settings (environment variables):\n";

const char SettingsEnd[] =
    "  GLINTO_CAPTURE=FOLDER     a PNG of the screen at each graphics wait\n"
    "  GLINTO_DISPLAY=WHERE      window, terminal or none (unset: what is there)\n"
    "  GLINTO_COLORS=24bit|256   the terminal view's colours (unset: COLORTERM)\n"
    "\n"
    "Exit codes:\n"
    "  0    the picture was written\n"
    "  1    the display could not be set up, or the picture could not be written\n"
    "  2    a bad argument or setting, or the adapter's memory cannot be allocated\n"
    "       (one line on standard error)\n"
    "  130  the live window was closed: no picture written\n"
    "  255  no numeric co-processor (GLINTO.COM only)\n"
    "\n"
    "Options:\n"
    "  -o, --output=FILE  write the picture to FILE, not GLINTO.BMP\n"
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "\n"
    "More in glinto(1).\n";

// The setting's column: where the text of each setting starts.
const size_t TextColumn = 28;
// A line of exactly 80 characters still fits.
const size_t LineWidth = 80;

// GLINTO_ADAPTER's entry, naming every built-in profile from their table,
// wrapped at whole words.
std::string AdapterEntry() {
  std::vector<std::string> words = {"the", "simulated", "card:", "a", "profile"};
  const std::vector<std::string> names = AdapterProfileNames();
  for (size_t i = 0; i < names.size(); ++i) {
    // Brackets and commas are part of the word, so wrapping cannot part them from the name.
    words.push_back((i == 0 ? "(" : "") + names[i] + (i + 1 < names.size() ? "," : ")"));
  }
  for (const char* word : {"or", "a", "file", "recorded", "by", "VBEREC.COM"})
    words.push_back(word);
  std::string text = "  GLINTO_ADAPTER=NAME|FILE";
  // `text` collects the whole entry, while `line` repeats only its current line to measure the
  // width.
  std::string line = text;
  for (const std::string& word : words) {
    // The 1 is the blank before the word. Words are not split, so one too long for the column
    // would overrun the width.
    if (line.size() + 1 + word.size() > LineWidth) {
      text += "\n" + std::string(TextColumn - 1, ' ');
      line = std::string(TextColumn - 1, ' ');
    } else if (line.size() < TextColumn - 1) {
      // Only the first line comes here: its 26 characters get one blank, and the blank before the
      // word then makes the text start at offset 28. Wrapped lines already begin with 27 blanks.
      text += std::string(TextColumn - 1 - line.size(), ' ');
      line.resize(TextColumn - 1, ' ');
    }
    text += " " + word;
    line += " " + word;
  }
  return text + "\n";
}

// Writes `text` to standard output; a failed write (a full disk, a closed
// output) is exit code 1 with one line on standard error, as the standard
// tools do.
int Answer(const std::string& text) {
  // Output is buffered, so a full disk may show only at the flush; that is why the result is taken
  // from there.
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "glinto: write error: %s\n", std::strerror(errno ? errno : EIO));
  return 1;
}

int Refuse(const std::string& line) {
  // The message is passed as a value, not as the pattern, so a percent sign in an argument is
  // printed as it is.
  std::fprintf(stderr, "glinto: %s; see glinto --help\n", line.c_str());
  return 2;
}

bool IsAnswer(const char* argument) {
  return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
         std::strcmp(argument, "--version") == 0;
}

std::string Quoted(const char* argument) { return "\"" + Escaped(argument) + "\""; }

}  // namespace

// `line` counts only when the result is -1: with "-o a.bmp x" Output is already set when x is
// refused.
int HandleArguments(int argc, const char* const* argv, CommandLine& line) {
  if (argc == 2 && IsAnswer(argv[1])) {
    if (std::strcmp(argv[1], "--version") == 0) return Answer("glinto " GLINTO_VERSION "\n");
    return Answer(UsageStart + AdapterEntry() + SettingsEnd);
  }
  // A flag of its own, so that whatever Output held before the call is not taken for a FILE given
  // here.
  bool named = false;
  for (int i = 1; i < argc; ++i) {
    // With a single argument --help and --version were answered above, so at this point argv[2]
    // exists if one of them comes first.
    const char* argument = argv[i];
    // --help and --version stand alone: the argument beside them is the
    // one named.
    if (IsAnswer(argument))
      return Refuse("unexpected argument " + Quoted(i == 1 ? argv[2] : argument));
    const char* file = nullptr;
    std::string option = argument;
    // The exact forms are tested before the prefix "-o", which would otherwise match a bare -o and
    // find an empty name.
    if (std::strcmp(argument, "-o") == 0 || std::strcmp(argument, "--output") == 0) {
      if (i + 1 == argc) return Refuse("option " + option + " needs a FILE");
      // The next argument is taken whatever it looks like: "-o --help" names a file called --help.
      file = argv[++i];
    } else if (std::strncmp(argument, "--output=", 9) == 0) {
      option = "--output";
      // Skips the 9 characters of "--output=".
      file = argument + 9;
    } else if (std::strncmp(argument, "-o", 2) == 0) {
      option = "-o";
      file = argument + 2;
    } else {
      return Refuse("unknown argument " + Quoted(argument));
    }
    if (*file == '\0') return Refuse("option " + option + " needs a FILE, not an empty name");
    if (named)
      return Refuse("the picture's FILE is given twice (" + Quoted(line.Output.c_str()) + " and " +
                    Quoted(file) + ")");
    named = true;
    line.Output = file;
  }
  return -1;
}

}  // namespace host
