#!/usr/bin/env bash
# Tests of what a user installs, on the Release build in the folder given:
#   - `cmake --install` into a DESTDIR: the files and where they go, the
#     installed program run headless (the exact picture), the man page
#     checked by man and groff and against the program's own lists (its
#     --help, its list of profiles, the settings its sources read, the exit
#     codes of docs/faults.md), the man page and the plain-text README
#     naming installed files that are there, at the prefix of the install;
#   - the Debian package: its dependencies and contents, lintian, and the
#     program from it (dpkg -x) run headless;
#   - the DOS zip: the FreeDOS layout and 8.3 names, the programs byte for
#     byte the built ones, the sources those of HEAD, the text files plain
#     ASCII with CR LF and at most 80 columns, README.TXT's facts as the
#     other documents give them, the LSM entry;
#   - a build without the DOS programs: install and .deb without them, no
#     zip, each saying so in one line.
# The picture every run must give is the one of the build's own program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source scripts/packages.sh
ensure_packages "${GLINTO_BUILD_PACKAGES[@]}" dpkg-dev file lintian zip unzip groff-base man-db \
  python3
build="$(cd "${1:?usage: package_test.sh BUILD_FOLDER}" && pwd)"
jobs=8

step() { printf '\n-- %s\n' "$*"; }
fail() {
  echo "package_test: $*" >&2
  exit 1
}

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

cmake --build "$build" -j"$jobs" >/dev/null
version="$("$build/glinto" --version)"
[[ "$version" =~ ^glinto\ ([0-9]+\.[0-9]+\.[0-9]+)$ ]] || fail "--version said: $version"
number="${BASH_REMATCH[1]}"

# The DOS programs of this build, if it makes them.
dos_folder=""
if grep -q 'CPACK_GLINTO_DOS ".\+"' "$build/CPackConfig.cmake"; then
  for candidate in "$build/dos" "$build/platform/dos"; do
    [ -f "$candidate/GLINTO.COM" ] && { dos_folder="$candidate"; break; }
  done
  [ -n "$dos_folder" ] || fail "the build has DOS programs, but no GLINTO.COM was found"
fi

# Runs the program $1 headless with three ENTERs in a new folder $2, in a
# clean environment; the folder must then hold GLINTO.BMP alone.
run_headless() {
  mkdir -p "$2"
  (cd "$2" && printf '\n\n\n' | env -i PATH=/usr/bin:/bin GLINTO_DISPLAY=none "$1" >out.txt 2>err.txt) ||
    fail "$1 ended with exit code $?"
  [ ! -s "$2/err.txt" ] || fail "$1 wrote to standard error: $(cat "$2/err.txt")"
  [ "$(ls "$2")" = "$(printf 'GLINTO.BMP\nerr.txt\nout.txt')" ] || fail "$1 left: $(ls "$2")"
  cmp "$2/out.txt" "$scratch/reference/out.txt" || fail "$1: another report"
  cmp "$2/GLINTO.BMP" "$scratch/reference/GLINTO.BMP" || fail "$1: another picture"
}

# Fails unless man and groff format the page $1 without a warning.
check_man_page() {
  local page="$1" messages
  messages="$( (man --warnings -l -Tutf8 "$page" >/dev/null) 2>&1)"
  [ -z "$messages" ] || fail "man --warnings $page: $messages"
  messages="$( (zcat -f "$page" | groff -ww -man -Tutf8 -z) 2>&1)"
  [ -z "$messages" ] || fail "groff -ww $page: $messages"
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "glinto $number" || fail "$page: no version"
}

# The value of the build's cache variable $1.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

# Fails unless the installed man page $1 (under the tree $2, installed with
# the prefix $3) holds the lists of the program and its sources, and every
# absolute path of it and of the README $4 under the prefix is in the tree.
check_installed_documents() {
  local help profiles
  help="$("$build/glinto" --help)"
  profiles="$(GLINTO_ADAPTER=/ "$build/glinto" 2>&1 >/dev/null </dev/null || true)"
  python3 - "$1" "$2" "$3" "$4" "$help" "$profiles" "$(cached GLINTO_BUG_REPORTS)" <<'EOF'
import glob, gzip, re, sys
page_path, tree, prefix, readme_path, help_text, refusal, reports = sys.argv[1:]
opener = gzip.open if page_path.endswith(".gz") else open
page = opener(page_path, "rt").read()
readme = open(readme_path).read()
problems = []

def roff_words(text):
    text = text.replace("\\%", "").replace("\\-", "-")
    return re.findall(r"[A-Za-z0-9_][A-Za-z0-9_-]*", text)

def section(name):
    found = re.search(r"^\.SH " + name + r"\n(.*?)(?=^\.SH |\Z)", page, re.S | re.M)
    if not found:
        problems.append(f"the man page has no section {name}")
        return ""
    return found.group(1)

def same(what, where, listed, expected):
    if set(listed) != set(expected):
        problems.append(f"{what}: the man page lists {sorted(set(listed))}, {where} "
                        f"{sorted(set(expected))}")

# Profiles: the refusal of a name that is neither lists every one; the
# sources' table; and --help (which may name only some of them).
environment = section("ENVIRONMENT")
start = environment.find(".B GLINTO_ADAPTER")
block = environment[start:environment.find(".RE", start)]
listed = [w for line in block.splitlines() if re.match(r"\.BR? ", line)
          for w in roff_words(line[3:]) if w != "GLINTO_ADAPTER"]
refused = re.search(r"adapter profile \(([^)]*)\)", refusal)
if not refused:
    problems.append(f"the program's refusal names no profiles: {refusal}")
else:
    same("profiles", "the program", listed, refused.group(1).split(", "))
table = []
for source in glob.glob("platform/host/**/*.cpp", recursive=True):
    text = open(source).read()
    at = text.find("Profiles[] = {")
    if at >= 0:
        table += re.findall(r'\{"([^"]+)", \w+\}', text[at:text.find("};", at)])
same("profiles", "the sources' table", listed, table)
helped = re.search(r"a profile \(([^)]*)\)", help_text.replace("\n", " "))
for name in re.split(r",\s*", helped.group(1)) if helped else []:
    if name != "..." and name not in listed:
        problems.append(f"--help names the profile {name}, the man page does not")

# Settings: every variable the sources read (SDL's own aside), and every one
# --help names, is an entry of ENVIRONMENT, and each GLINTO_ entry is read.
entries = set()
for m in re.finditer(r"^\.TP\n\.BR? (.*)$", environment, re.M):
    entries |= {w for w in roff_words(m.group(1)) if w.isupper()}
read = set()
for source in glob.glob("platform/host/**/*.cpp", recursive=True):
    read |= set(re.findall(r'getenv\("([A-Z_]+)"\)', open(source).read()))
read = {name for name in read if not name.startswith("SDL_")}
same("settings", "the sources read", entries, read)
helped = set(re.findall(r"^  (GLINTO_[A-Z_]+)=", help_text, re.M))
if not helped or not helped <= entries:
    problems.append(f"settings: --help names {sorted(helped)}")

# Exit codes: docs/faults.md's table, --help's list, the EXIT STATUS entries.
codes = re.findall(r"^\.TP\n\.B (\d+)$", section("EXIT STATUS"), re.M)
faults = open("docs/faults.md").read()
table = faults[faults.index("## Exit codes"):]
table = table[:table.index("\n## ", 3)]
same("exit codes", "docs/faults.md", codes, re.findall(r"^\| (\d+) \|", table, re.M))
helped = help_text[help_text.index("Exit codes:"):]
helped = helped[:helped.index("\n\n")]
same("exit codes", "--help", codes, re.findall(r"^  (\d+) ", helped, re.M))

# Options: the entries of OPTIONS and those of --help.
options = [w for m in re.finditer(r"^\.TP\n\.BR? (.*)$", section("OPTIONS"), re.M)
           for w in re.findall(r"--?[a-z][a-z-]*", m.group(1).replace("\\-", "-"))]
helped = help_text[help_text.index("Options:"):]
helped = helped[:helped.index("\n\n")]
same("options", "--help", options,
     re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", helped))

if reports not in section("REPORTING BUGS"):
    problems.append(f"REPORTING BUGS does not give {reports}")
for needed in ["SEE ALSO", "COPYRIGHT", "FILES"]:
    section(needed)

# The paths the documents name: absolute, at the install's prefix, there.
for name, text in [("the man page", page.replace("\\-", "-")), ("the README", readme)]:
    paths = set(re.findall(r"(?<![\w.])(/[A-Za-z0-9_./-]+[A-Za-z0-9_/])", text))
    ours = [p for p in paths if p.startswith(prefix + "/")]
    if not ours:
        problems.append(f"{name} names no file under {prefix}")
    for p in ours:
        if not glob.glob(tree + p):
            problems.append(f"{name} names {p}, which is not installed")
    for relative in re.findall(r"(?<![/\w])share/[\w/.-]+", text):
        problems.append(f"{name} names a relative path: {relative}")
if re.search(r"\]\(|!\[|^#+ |`", readme, re.M):
    problems.append("the README is Markdown, not plain text")
if reports not in readme:
    problems.append(f"the README does not give {reports}")
for p in problems:
    print("package_test:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
}

step "the build's own run"
mkdir -p "$scratch/reference"
(cd "$scratch/reference" && printf '\n\n\n' |
  env -i PATH=/usr/bin:/bin GLINTO_DISPLAY=none "$build/glinto" >out.txt) ||
  fail "the build's program failed"
[ "$(stat -c %s "$scratch/reference/GLINTO.BMP")" -eq 921654 ] || fail "no picture"

step "cmake --install into a DESTDIR"
DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr/local >"$scratch/install.log"
installed="$(cd "$scratch/root" && find . -type f | sort)"
expected="./usr/local/bin/glinto
./usr/local/share/doc/glinto/LICENSE
./usr/local/share/doc/glinto/README"
[ -n "$dos_folder" ] && expected+="
./usr/local/share/glinto/dos/GLINTO.COM
./usr/local/share/glinto/dos/VBEREC.COM"
expected+="
./usr/local/share/man/man1/glinto.1"
# The web page, when the build makes it: installed as it was built (the
# Debian package goes without it).
site="$build/web"
[ -f "$site/index.html" ] || site=""
[ -n "$site" ] && expected+="
$(cd "$site" && find . -type f | sed 's|^\./|./usr/local/share/glinto/web/|')"
[ "$installed" = "$(sort <<<"$expected")" ] || fail "installed: $installed"
[ -z "$site" ] || diff -r "$site" "$scratch/root/usr/local/share/glinto/web" >/dev/null ||
  fail "the installed web page differs from the built one"
cmp "$scratch/root/usr/local/share/doc/glinto/LICENSE" LICENSE
check_installed_documents "$scratch/root/usr/local/share/man/man1/glinto.1" "$scratch/root" \
  /usr/local "$scratch/root/usr/local/share/doc/glinto/README" || fail "the installed documents"
# Installed at another prefix than the configured one, they name that one.
DESTDIR="$scratch/elsewhere" cmake --install "$build" --prefix /opt/glinto >/dev/null
check_installed_documents "$scratch/elsewhere/opt/glinto/share/man/man1/glinto.1" \
  "$scratch/elsewhere" /opt/glinto "$scratch/elsewhere/opt/glinto/share/doc/glinto/README" ||
  fail "the documents installed under --prefix /opt/glinto"
for program in GLINTO VBEREC; do
  [ -z "$dos_folder" ] || cmp "$scratch/root/usr/local/share/glinto/dos/$program.COM" \
    "$dos_folder/$program.COM"
done
run_headless "$scratch/root/usr/local/bin/glinto" "$scratch/run-installed"
[ "$("$scratch/root/usr/local/bin/glinto" --version)" = "$version" ] || fail "installed version"
check_man_page "$scratch/root/usr/local/share/man/man1/glinto.1"
MANWIDTH=80 man -M "$scratch/root/usr/local/share/man" glinto 2>/dev/null | grep -q '^NAME' ||
  fail "man does not find the installed page"
echo "installed: $(wc -l <<<"$installed") files; the installed program gives the same picture"

step "the Debian package"
(cd "$build" && cpack -G DEB -B "$scratch/packages" >"$scratch/cpack-deb.log" 2>&1) ||
  { cat "$scratch/cpack-deb.log"; fail "cpack -G DEB failed"; }
deb="$scratch/packages/glinto_${number}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb"
depends="$(dpkg-deb -f "$deb" Depends)"
grep -q 'libpng16-16' <<<"$depends" || fail "Depends lacks libpng: $depends"
grep -q 'libsdl2' <<<"$depends" && fail "SDL2 must not be a dependency: $depends"
[ "$(dpkg-deb -f "$deb" Recommends)" = "libsdl2-2.0-0" ] || fail "Recommends is not SDL2"
[ "$(dpkg-deb -f "$deb" Version)" = "$number" ] || fail "package version"
contents="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)"
expected="./usr/bin/glinto
./usr/share/doc/glinto/README
./usr/share/doc/glinto/changelog.gz
./usr/share/doc/glinto/copyright"
[ -n "$dos_folder" ] && expected+="
./usr/share/glinto/dos/GLINTO.COM
./usr/share/glinto/dos/VBEREC.COM"
expected+="
./usr/share/man/man1/glinto.1.gz"
[ "$contents" = "$(sort <<<"$expected")" ] || fail "the package holds: $contents"
dpkg -x "$deb" "$scratch/deb"
run_headless "$scratch/deb/usr/bin/glinto" "$scratch/run-deb"
check_man_page "$scratch/deb/usr/share/man/man1/glinto.1.gz"
check_installed_documents "$scratch/deb/usr/share/man/man1/glinto.1.gz" "$scratch/deb" /usr \
  "$scratch/deb/usr/share/doc/glinto/README" || fail "the Debian package's documents"
grep -q "Copyright: 2026 The glinto developers" "$scratch/deb/usr/share/doc/glinto/copyright"
for program in GLINTO VBEREC; do
  [ -z "$dos_folder" ] || cmp "$scratch/deb/usr/share/glinto/dos/$program.COM" \
    "$dos_folder/$program.COM"
done
# Lintian: no error and no warning. The notes it still gives (info level,
# shown here) are about the build's own flags: see docs/install.md, "The
# packages".
set +e
report="$(TMPDIR="$scratch" lintian --display-info --fail-on error,warning "$deb" 2>&1)"
status=$?
set -e
grep -v 'running with root privileges' <<<"$report" || true
[ "$status" -eq 0 ] || fail "lintian found errors or warnings"
echo "$(basename "$deb"): Depends: $depends; lintian clean; its program gives the same picture"

step "the DOS zip"
if [ -z "$dos_folder" ]; then
  echo "the build has no DOS programs: no zip to test"
else
  (cd "$build" && cpack -G ZIP -B "$scratch/packages" >"$scratch/cpack-zip.log" 2>&1) ||
    { cat "$scratch/cpack-zip.log"; fail "cpack -G ZIP failed"; }
  zip="$scratch/packages/glinto-$number-dos.zip"
  [ -f "$zip" ] || fail "no $zip"
  names="$(unzip -Z1 "$zip" | grep -v '/$' | sort)"
  [ "$names" = "$(printf '%s\n' APPINFO/GLINTO.LSM BIN/GLINTO.COM BIN/VBEREC.COM \
    DOC/GLINTO/LICENSE.TXT DOC/GLINTO/README.TXT SOURCE/GLINTO/SOURCES.ZIP)" ] ||
    fail "the zip holds: $names"
  mkdir "$scratch/zip"
  unzip -q "$zip" -d "$scratch/zip"
  for program in GLINTO VBEREC; do
    cmp "$scratch/zip/BIN/$program.COM" "$dos_folder/$program.COM" || fail "$program.COM differs"
  done
  python3 - "$scratch/zip" "$number" "$(cached GLINTO_AUTHOR)" "$(cached GLINTO_PACKAGE_CONTACT)" \
    "$(cached GLINTO_PRIMARY_SITE)" "$(cached GLINTO_ORIGINAL_SITE)" "$(cached GLINTO_BUG_REPORTS)" <<'EOF'
import os, re, subprocess, sys, zipfile
folder, number, author, maintainer, primary, original, reports = sys.argv[1:]
problems = []
for dirpath, _, files in os.walk(folder):
    for name in files:
        path = os.path.join(dirpath, name)
        rel = os.path.relpath(path, folder)
        for part in rel.split(os.sep):
            if not re.fullmatch(r"[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?", part):
                problems.append(f"{rel}: not an 8.3 name")
        if name.endswith(".COM") or name.endswith(".ZIP"):
            continue
        data = open(path, "rb").read()
        if not data.endswith(b"\r\n"):
            problems.append(f"{rel}: does not end with CR LF")
        lines = data.split(b"\r\n")[:-1]
        for n, line in enumerate(lines, 1):
            if b"\r" in line or b"\n" in line:
                problems.append(f"{rel}:{n}: a line end other than CR LF")
            if any(b < 0x20 or b > 0x7E for b in line.replace(b"\r", b"").replace(b"\n", b"")):
                problems.append(f"{rel}:{n}: not plain printable ASCII")
            if len(line) > 80:
                problems.append(f"{rel}:{n}: {len(line)} columns")
lsm = open(os.path.join(folder, "APPINFO", "GLINTO.LSM"), "rb").read().decode("ascii", "replace")
lines = lsm.split("\r\n")[:-1]
fields = ["Title", "Version", "Entered-date", "Description", "Keywords", "Author",
          "Maintained-by", "Primary-site", "Original-site", "Platforms", "Copying-policy"]
if lines[0] != "Begin3" or lines[-1] != "End":
    problems.append("GLINTO.LSM: not between Begin3 and End")
found = [l.split(":", 1)[0] for l in lines[1:-1]]
if found != fields:
    problems.append(f"GLINTO.LSM: fields {found}")
values = {l.split(":", 1)[0]: l.split(":", 1)[1].strip() for l in lines[1:-1]}
if values.get("Version") != number:
    problems.append(f"GLINTO.LSM: version {values.get('Version')}")
if not re.fullmatch(r"\d{4}-\d{2}-\d{2}", values.get("Entered-date", "")):
    problems.append("GLINTO.LSM: Entered-date is not YYYY-MM-DD")
if any(not v for v in values.values()):
    problems.append("GLINTO.LSM: an empty field")
for field, value in [("Author", author), ("Maintained-by", maintainer), ("Primary-site", primary),
                     ("Original-site", original), ("Platforms", "DOS, FreeDOS")]:
    if values.get(field) != value:
        problems.append(f"GLINTO.LSM: {field} is {values.get(field)!r}, not {value!r}")
for field in ["Author", "Maintained-by"]:
    if not re.fullmatch(r".+ <[^<>@\s]+@[^<>@\s]+>", values.get(field, "")):
        problems.append(f"GLINTO.LSM: {field} has no address")

readme = open(os.path.join(folder, "DOC", "GLINTO", "README.TXT"), "rb").read().decode("ascii", "replace")
lines = readme.split("\r\n")
if lines[1] != "=" * len(lines[0]) or number not in lines[0]:
    problems.append(f"README.TXT: the title {lines[0]!r} is not underlined by its length")
for needed in ["BIN\\GLINTO.COM", "BIN\\VBEREC.COM", "DOC\\GLINTO\\README.TXT",
               "APPINFO\\GLINTO.LSM", "SOURCE\\GLINTO\\SOURCES.ZIP", "ERRORLEVEL",
               "machine=svga_s3", "vesa vbe 1.2 modes are 32bpp=false",
               "GLINTO_ADAPTER=ADAPTER.VBE", "Ctrl-Break", "  130  ", "DOS 3.0",
               "VBEREC.COM:", "Cannot write ADAPTER.VBE", "older GLINTO.BMP of at least",
               "004Fh", reports]:
    if needed not in readme:
        problems.append(f"README.TXT: says nothing of {needed}")
# The figures that other documents give: DOSBox-X's time, the cost model's.
dos = open("docs/dos.md").read()
seconds = re.search(r"a whole run takes about (\d+) seconds in DOSBox-X", dos).group(1)
if f"In DOSBox-X (below) a whole run takes about {seconds} seconds" not in readme:
    problems.append(f"README.TXT: DOSBox-X's time is not the {seconds} s of docs/dos.md")
for machine in ["386DX-33 with a 387", "486DX2-66", "Pentium 90"]:
    row = re.search(r"^\| " + re.escape(machine) + r" \|.*\| ([^|]*) \|$", dos, re.M)
    figures = row and re.search(r"([\d.]+) s\W+([\d.]+) to ([\d.]+) s", row.group(1))
    line = next((l for l in lines if l.strip().startswith(machine)), "")
    if not figures or not re.search(r"\({} s; {} to {} s\)".format(*map(re.escape, figures.groups())),
                                     line):
        problems.append(f"README.TXT: {machine}: {line.strip()!r}, docs/dos.md "
                        f"{row.group(1) if row else 'no row'}")

# The sources: the project's files at HEAD, each as committed.
committed = subprocess.run(["git", "ls-tree", "-r", "--name-only", "-z", "HEAD"], check=True,
                           capture_output=True).stdout.decode().split("\0")[:-1]
with zipfile.ZipFile(os.path.join(folder, "SOURCE", "GLINTO", "SOURCES.ZIP")) as sources:
    zipped = [n for n in sources.namelist() if not n.endswith("/")]
    if sorted(zipped) != sorted(committed):
        problems.append(f"SOURCES.ZIP: {len(zipped)} files, HEAD has {len(committed)}: "
                        f"{sorted(set(zipped) ^ set(committed))[:5]}")
    for name in set(zipped) & set(committed):
        blob = subprocess.run(["git", "show", "HEAD:" + name], check=True,
                              capture_output=True).stdout
        if sources.read(name) != blob:
            problems.append(f"SOURCES.ZIP: {name} is not the committed file")
if open(os.path.join(folder, "DOC", "GLINTO", "LICENSE.TXT"), "rb").read().replace(b"\r\n", b"\n") != \
        open("LICENSE", "rb").read():
    problems.append("LICENSE.TXT is not LICENSE")
for p in problems:
    print("package_test:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
  echo "$(basename "$zip"): $(wc -l <<<"$names") files; programs as built; texts ASCII, CR LF"
fi

step "a build without the DOS programs"
if ! grep -q '^GLINTO_DOS_CXX:' "$build/CMakeCache.txt"; then
  echo "skipped: this build has no switch for the DOS programs (GLINTO_DOS_CXX)"
else
  nodos="$scratch/nodos"
  cmake -S . -B "$nodos" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DGLINTO_DOS_CXX=OFF \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >"$scratch/nodos-configure.log"
  grep -qx -- '-- glinto: the DOS programs are not built: no DOS zip' \
    "$scratch/nodos-configure.log" || fail "configure did not say that there is no DOS zip"
  cmake --build "$nodos" -j"$jobs" --target glinto debian_documents >/dev/null
  DESTDIR="$scratch/nodos-root" cmake --install "$nodos" --prefix /usr >"$scratch/nodos.log"
  grep -qx -- '-- glinto: the DOS programs are not built: installing without them' \
    "$scratch/nodos.log" || fail "install did not say that it goes without the DOS programs"
  [ ! -e "$scratch/nodos-root/usr/share/glinto" ] || fail "installed DOS programs"
  (cd "$nodos" && cpack -G DEB -B "$scratch/nodos-packages" >"$scratch/nodos-deb.log" 2>&1)
  grep -q 'glinto: the DOS programs are not built: the package goes without them' \
    "$scratch/nodos-deb.log" || fail "cpack did not say that the package goes without them"
  dpkg-deb -c "$scratch/nodos-packages/"*.deb | grep -q 'share/glinto' && fail "DOS in the .deb"
  if (cd "$nodos" && cpack -G ZIP -B "$scratch/nodos-packages" >"$scratch/nodos-zip.log" 2>&1); then
    fail "cpack made a DOS zip without DOS programs"
  fi
  grep -q 'glinto: the DOS programs are not built: no DOS zip' "$scratch/nodos-zip.log" ||
    fail "cpack -G ZIP did not say why there is no zip"
  run_headless "$scratch/nodos-root/usr/bin/glinto" "$scratch/run-nodos"
  echo "without DOS programs: install and .deb without them, no zip, each said so"
fi

step "package tests passed"
