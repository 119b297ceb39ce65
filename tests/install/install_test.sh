#!/usr/bin/env bash
# Installs the build into a temporary prefix, starts the installed reader as a new user (a
# temporary HOME) and checks that its data moved into that user's data folder.
# Arguments: the build folder, the source folder.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/kestrix bin/kestrix-cli share/applications/kestrix.desktop \
    share/icons/hicolor/scalable/apps/kestrix.svg; do
    [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
grep -q '^Exec=kestrix' "$prefix/share/applications/kestrix.desktop" ||
    { echo "the desktop entry does not start kestrix"; exit 1; }

# Without the full data in the build, the installation gets the bundled sample, made by the
# maker's tools and imported by the installed command line.
if [ ! -e "$prefix/share/kestrix/kestrix.dat" ]; then
    sample=$source/data/sample
    mkdir -p "$prefix/share/kestrix"
    "$build/tools/pack/kestrix-pack" --far "$sample/far.txt" --aim "$sample/aim.txt" \
        --pcg "$sample/pcg.txt" --glossary "$sample/glossary.json" \
        --figures "$sample/figures.json" --out "$work/update.db" --zip "$work/update.zip" \
        --stamp "01/15/2021 00:00:00" >/dev/null
    "$prefix/bin/kestrix-cli" import "$work/update.zip" "$prefix/share/kestrix/kestrix.dat" \
        --stamp "01/15/2021 00:00:00" >/dev/null 2>&1
fi

home=$work/home
mkdir -p "$home"
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u KESTRIX_DATA_FOLDER HOME="$home" \
    QT_QPA_PLATFORM=offscreen "$prefix/bin/kestrix" --screenshot "$work/shot.png"
data=$home/.local/share/Kestrix
[ -s "$data/kestrix.dat" ] || { echo "no data folder under the new user's home"; exit 1; }
# The reader stores its reading font in its data folder when it closes.
[ -s "$data/Settings.ini" ] || { echo "the reader did not start on the moved data"; exit 1; }
[ -z "$(find "$home" -name "*.html")" ] || { echo "the reader wrote page files"; exit 1; }
[ -s "$work/shot.png" ] || { echo "the reader did not show its window"; exit 1; }
echo "installed reader started on $data"
