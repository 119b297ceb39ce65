#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks it as a packager would: the programs
# answer --help and --version without a display, the desktop entry and the AppStream metadata
# validate, man pages, icons and the licence are there. Then it makes the installation
# read-only, starts the installed reader as a new user (a temporary HOME) and checks that the
# data was copied into that user's data folder and the installation stayed whole.
# Arguments: the build folder, the source folder.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "$*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/kestrix bin/kestrix-cli bin/kestrix-convert bin/kestrix-pack \
    bin/kestrix-update-server share/applications/kestrix.desktop \
    share/metainfo/example.kestrix.Kestrix.metainfo.xml \
    share/icons/hicolor/scalable/apps/kestrix.svg share/doc/kestrix/copyright \
    share/doc/kestrix/LICENSE; do
    [ -e "$prefix/$file" ] || fail "not installed: $file"
done
for size in 16 22 24 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/kestrix.png
    [ -s "$icon" ] || fail "not installed: $icon"
    file "$icon" | grep -q "PNG image data, $size x $size" || fail "not a $size px PNG: $icon"
done
grep -q '^Exec=kestrix %u$' "$prefix/share/applications/kestrix.desktop" &&
    grep -q '^MimeType=x-scheme-handler/kestrix;$' "$prefix/share/applications/kestrix.desktop" ||
    fail "the desktop entry does not start kestrix with kestrix: addresses"
desktop-file-validate "$prefix/share/applications/kestrix.desktop" ||
    fail "the desktop entry does not validate"
# A kestrix: link another program opens (xdg-open, gio open) goes to the reader.
update-desktop-database "$prefix/share/applications"
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$work/mime-home" PATH="$prefix/bin:$PATH" \
    XDG_DATA_DIRS="$prefix/share" gio mime x-scheme-handler/kestrix >"$work/handler"
grep -q "^Default application .*kestrix.desktop" "$work/handler" ||
    fail "the reader does not handle kestrix: links: $(cat "$work/handler")"
appstreamcli validate --no-net "$prefix/share/metainfo/example.kestrix.Kestrix.metainfo.xml" ||
    fail "the AppStream metadata does not validate"

# Every program answers --help and --version on standard output with status 0, without a
# display; a usage error gives status 2 and the usage on standard error.
version=$(sed -n 's/^project(Kestrix VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
grep -q "<release version=\"$version\"" \
    "$prefix/share/metainfo/example.kestrix.Kestrix.metainfo.xml" ||
    fail "the AppStream metadata has no release $version"
for program in kestrix kestrix-cli kestrix-convert kestrix-pack kestrix-update-server; do
    run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/$program" "$@"; }
    run --help >"$work/out" 2>"$work/err" || fail "$program --help: status $?"
    grep -q "^Usage: $program " "$work/out" || fail "$program --help printed: $(cat "$work/out")"
    [ ! -s "$work/err" ] || fail "$program --help wrote to standard error: $(cat "$work/err")"
    run --version >"$work/out" 2>"$work/err" || fail "$program --version: status $?"
    [ "$(cat "$work/out")" = "$program $version" ] ||
        fail "$program --version printed: $(cat "$work/out")"
    status=0
    QT_QPA_PLATFORM=offscreen "$prefix/bin/$program" --no-such-option >"$work/out" \
        2>"$work/err" || status=$?
    [ "$status" = 2 ] || fail "$program --no-such-option: status $status"
    grep -q "Usage: $program " "$work/err" || fail "$program: no usage on standard error"
    [ ! -s "$work/out" ] || fail "$program --no-such-option wrote to standard output"
    # Compressed, as Debian's policy wants, without a name or a time in the header.
    page=$prefix/share/man/man1/$program.1.gz
    [ -s "$page" ] || fail "no man page: $page"
    zcat "$page" | grep -q "^\.TH \"\?${program^^}\"\? \"\?1\"\?" || fail "not a man page: $page"
    file "$page" | grep -q "max compression" || fail "not compressed with gzip -9: $page"
    ! file "$page" | grep -q "was \"" || fail "the compressed page keeps its file name: $page"
done
zcat "$prefix/share/man/man1/kestrix-cli.1.gz" | grep -q 'kestrix-cli search kestrix.dat' ||
    fail "the kestrix-cli man page has no examples"
zcat "$prefix/share/doc/kestrix/changelog.gz" | grep -q "^kestrix ($version) " ||
    fail "no changelog for $version"

# Without the full data in the build, the data step of the build makes the bundled sample, as
# a packager with the repository alone does, and the installation takes it.
if [ ! -e "$prefix/share/kestrix/kestrix.dat" ]; then
    cmake --build "$build" --target kestrix_data >/dev/null || fail "the data step failed"
    cmake --install "$build" --component data --prefix "$prefix" >/dev/null
    [ -s "$prefix/share/kestrix/kestrix.dat" ] || fail "the data step's database was not installed"
fi

# The package manager's files: read-only, and the same after the first start (also as root,
# whom the permissions do not stop).
installed() { (cd "$prefix/share/kestrix" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
chmod -R a-w "$prefix/share/kestrix"
before=$(installed)
[ -n "$before" ] || fail "nothing installed in share/kestrix"

home=$work/home
mkdir -p "$home"
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u KESTRIX_DATA_FOLDER HOME="$home" \
    QT_QPA_PLATFORM=offscreen "$prefix/bin/kestrix" --screenshot "$work/shot.png"
data=$home/.local/share/Kestrix
[ -s "$data/kestrix.dat" ] || fail "no data folder under the new user's home"
[ -w "$data/kestrix.dat" ] || fail "the user's copy of the data is not writable"
# The reader stores its reading font in its data folder when it closes; it writes no page file.
[ -s "$data/Settings.ini" ] || fail "the reader did not start on the copied data"
[ -z "$(find "$home" -name "*.html")" ] || fail "the reader wrote page files"
[ -s "$work/shot.png" ] || fail "the reader did not show its window"
[ "$(installed)" = "$before" ] || fail "the first start changed share/kestrix"
# The hidden list of the figures the import wrote came with them.
if [ -e "$prefix/share/kestrix/AIMIMAGES/.kestrix-figures" ]; then
    cmp -s "$prefix/share/kestrix/AIMIMAGES/.kestrix-figures" "$data/AIMIMAGES/.kestrix-figures" ||
        fail "the figure list was not copied"
fi
echo "installed reader started on $data; the installation is whole"

# A newer data set installed later reaches the user at the next start; a user's own update to
# data newer still stays.
start() {
    env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u KESTRIX_DATA_FOLDER HOME="$home" \
        QT_QPA_PLATFORM=offscreen "$prefix/bin/kestrix" --screenshot "$work/shot.png" \
        >/dev/null 2>&1 || fail "the reader did not start"
}
version_of() { sqlite3 "$1" "SELECT Version FROM VERSION"; }
stamp_b="06/15/2030 00:00:00"
stamp_c="06/15/2031 00:00:00"
sample=$source/data/sample
"$build/tools/pack/kestrix-pack" --far "$sample/far.txt" --aim "$sample/aim.txt" \
    --pcg "$sample/pcg.txt" --glossary "$sample/glossary.json" \
    --figures "$sample/figures.json" --out "$work/newer.db" --zip "$work/newer.zip" \
    --stamp "$stamp_b" >/dev/null
mkdir -p "$work/newer"
"$prefix/bin/kestrix-cli" import "$work/newer.zip" "$work/newer/kestrix.dat" --stamp "$stamp_b" \
    >/dev/null 2>&1 || fail "data B could not be made"
chmod -R u+w "$prefix/share/kestrix"
rm -rf "$prefix/share/kestrix/kestrix.dat" "$prefix/share/kestrix/AIMIMAGES"
cp -r "$work/newer/kestrix.dat" "$work/newer/AIMIMAGES" "$prefix/share/kestrix/"
chmod -R a-w "$prefix/share/kestrix"
before=$(installed)
start
[ "$(version_of "$data/kestrix.dat")" = "$stamp_b" ] ||
    fail "the newer installed data did not reach the user: $(version_of "$data/kestrix.dat")"
[ "$(installed)" = "$before" ] || fail "the upgrade changed share/kestrix"
"$prefix/bin/kestrix-cli" import "$work/newer.zip" "$data/kestrix.dat" --stamp "$stamp_c" \
    >/dev/null 2>&1 || fail "the user's update to C failed"
start
[ "$(version_of "$data/kestrix.dat")" = "$stamp_c" ] ||
    fail "the user's newer update was replaced: $(version_of "$data/kestrix.dat")"
echo "installed data B reached the user; the user's own newer data C stayed"

# The Debian packages: the reader's with its long description, section and home page; the data
# on its own for every architecture.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null)
reader=$work/deb/kestrix_${version}_amd64.deb
data=$work/deb/kestrix-data_${version}_all.deb
[ -s "$reader" ] && [ -s "$data" ] || fail "cpack made: $(ls "$work/deb")"
[ "$(dpkg-deb -f "$reader" Section)" = education ] || fail "the package's section is not education"
[ -n "$(dpkg-deb -f "$reader" Homepage)" ] || fail "the package has no Homepage"
[ "$(dpkg-deb -f "$reader" Description | wc -l)" -gt 3 ] || fail "the package has no long description"
dpkg-deb -f "$reader" Depends | grep -q "kestrix-data (= $version)" ||
    fail "the reader's package does not depend on its data"
[ "$(dpkg-deb -f "$data" Architecture)" = all ] || fail "the data package is not for all"
dpkg-deb -c "$data" >"$work/contents"
grep -q " \./usr/share/kestrix/kestrix\.dat$" "$work/contents" &&
    grep -q " \./usr/share/kestrix/AIMIMAGES/\.kestrix-figures$" "$work/contents" ||
    fail "the data package holds no content database and figures: $(cat "$work/contents")"
for package in "$reader" "$data"; do
    dpkg-deb -c "$package" >"$work/contents"
    grep -q "/usr/share/doc/[a-z-]*/copyright$" "$work/contents" ||
        fail "no copyright file in $package"
done
dpkg-deb -c "$reader" >"$work/contents"
grep -q "/usr/share/man/man1/kestrix-cli.1.gz$" "$work/contents" || fail "no man page in the package"
grep -q "/usr/share/doc/kestrix/changelog.gz$" "$work/contents" || fail "no changelog in the package"
! grep -q "kestrix-update-server\|kestrix-pack\|kestrix-convert" "$work/contents" ||
    fail "the maker's tools are in the reader's package"
tools=$work/deb/kestrix-tools_${version}_amd64.deb
dpkg-deb -c "$tools" >"$work/contents"
grep -q "/usr/bin/kestrix-update-server$" "$work/contents" ||
    fail "the reference server is not in kestrix-tools"

# The programs: stripped, their debug symbols in the -dbgsym packages, hardened, no RUNPATH.
[ -s "$work/deb/kestrix-dbgsym_${version}_amd64.ddeb" ] &&
    [ -s "$work/deb/kestrix-tools-dbgsym_${version}_amd64.ddeb" ] ||
    fail "no debug symbol packages: $(ls "$work/deb")"
# Their lists of checksums name the files as installed, not as cpack staged them.
for package in "$work/deb/"*.ddeb; do
    dpkg-deb -I "$package" md5sums >"$work/sums"
    [ -s "$work/sums" ] && ! grep -qv "^[0-9a-f]\{32\}  usr/lib/debug/\.build-id/" "$work/sums" ||
        fail "the checksums of $package name other paths: $(cat "$work/sums")"
done
mkdir -p "$work/unpacked"
dpkg-deb -x "$reader" "$work/unpacked"
dpkg-deb -x "$tools" "$work/unpacked"
for program in kestrix kestrix-cli kestrix-convert kestrix-pack kestrix-update-server; do
    binary=$work/unpacked/usr/bin/$program
    file "$binary" | grep -q ", stripped" || fail "$program is not stripped"
    readelf -d "$binary" >"$work/dynamic"
    ! grep -q "RUNPATH\|RPATH" "$work/dynamic" || fail "$program has a RUNPATH"
    grep -q "BIND_NOW\|FLAGS_1.*NOW" "$work/dynamic" || fail "$program is not bound at start"
    readelf -lW "$binary" | grep -q GNU_RELRO || fail "$program has no read-only relocations"
    readelf --dyn-syms -W "$binary" >"$work/symbols"
    grep -q "__stack_chk_fail" "$work/symbols" || fail "$program has no stack protector"
done
# The programs' code calls few C string functions, so a binary need not show a fortified one:
# every optimised compilation asks for them.
commands=$(grep '"command"' "$build/compile_commands.json" | grep -c -- " -O[123s] ")
fortified=$(grep '"command"' "$build/compile_commands.json" | grep -- " -O[123s] " |
    grep -c -- "-D_FORTIFY_SOURCE=2")
[ "$commands" -gt 0 ] && [ "$fortified" = "$commands" ] ||
    fail "$fortified of $commands optimised compilations are fortified"
echo "packages: $(cd "$work/deb" && ls ./*.deb | tr '\n' ' ')"

# The data package from the repository alone: the data step on the bundled sample (KESTRIX_SAMPLE=1
# stands for a source tree without ../shared/data) and its installation, whole and readable.
KESTRIX_SAMPLE=1 cmake --build "$build" --target kestrix_data >/dev/null ||
    fail "the data step on the bundled sample failed"
KESTRIX_SAMPLE=1 cmake --install "$build" --component data --prefix "$work/sample" >/dev/null
cmp -s "$build/data/sample/kestrix.dat" "$work/sample/share/kestrix/kestrix.dat" ||
    fail "the sample's database was not installed"
cmp -s "$build/data/sample/AIMIMAGES/.kestrix-figures" \
    "$work/sample/share/kestrix/AIMIMAGES/.kestrix-figures" || fail "the sample's figures were not installed"
[ "$(version_of "$work/sample/share/kestrix/kestrix.dat")" = "01/15/2021 00:00:00" ] ||
    fail "the installed sample has no data version"
"$prefix/bin/kestrix-cli" search "$work/sample/share/kestrix/kestrix.dat" 91.103 >"$work/out" &&
    grep -q "91.103" "$work/out" || fail "the installed sample cannot be searched: $(cat "$work/out")"
echo "data package from the source tree alone: $(du -sh "$work/sample/share/kestrix" | cut -f1)"

# The same sources make the same data package: the data step again, with this build's tools in a
# folder of its own, writes the build's database byte for byte (the import's row order and its
# commit token are no longer left to chance).
again=$work/again
mkdir -p "$again/tools/convert" "$again/tools/pack" "$again/src/cli"
ln -s "$build/tools/convert/kestrix-convert" "$again/tools/convert/"
ln -s "$build/tools/pack/kestrix-pack" "$again/tools/pack/"
ln -s "$build/src/cli/kestrix-cli" "$again/src/cli/"
ln -s "$build/keys" "$again/keys"
made=$(KESTRIX_BUILD_DIR="$again" "$source/scripts/build-data" 2>/dev/null | tail -n 1) ||
    fail "the data step failed a second time"
cmp "$made" "$build/data/${made#"$again/data/"}" || fail "the data step made another database"
echo "the data step made the same database again: ${made#"$again/data/"}"
