#!/usr/bin/env bash
# The Debian package of this build tree: made with CPack, unpacked into a
# temporary root, checked, and its program started from there as an installer
# would start it. Expects BUILD_DIR, VERSION, DISPLAY and ARTEFACTS in the environment.
case_name=package
# The program's machine-wide lock, the helpers and a work folder removed at exit.
source "$(dirname "$0")/../e2e/lib.sh"

source "$(dirname "$0")/make-deb.sh"
make_deb

# The updater alone: no tool, test or library of the build tree comes along.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort)
expected="./usr/bin/flashmere
./usr/share/applications/flashmere.desktop
./usr/share/doc/flashmere/changelog.gz
./usr/share/doc/flashmere/copyright
./usr/share/icons/hicolor/scalable/apps/flashmere.svg
./usr/share/man/man1/flashmere.1.gz
./usr/share/metainfo/example.flashmere.Flashmere.metainfo.xml"
[ "$files" = "$expected" ] || fail "the package holds: $files"

# Debian's own checks, pedantic ones included: no error and no warning. (Its
# notes on hardening hold for the Release build only, which ./package.sh makes.)
lintian -EvIL +pedantic --fail-on none "$deb" >"$work/lintian.txt" 2>&1 || fail "lintian did not run: $(cat "$work/lintian.txt")"
grep -v '^N:' "$work/lintian.txt"
! grep -q '^[EW]:' "$work/lintian.txt" || fail "lintian: $(grep '^[EW]:' "$work/lintian.txt")"

root="$work/root"
dpkg-deb -x "$deb" "$root"
app="$root/usr/bin/flashmere"

# Every library that the binary links belongs to a package that it depends on.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# One package name a line, without versions; alternatives count as well.
depended=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/ //g')
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for soname in $(readelf -d "$app" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    owner=$(dpkg -S "*/$multiarch/$soname" 2>/dev/null | head -n1 | cut -d: -f1 || true)
    [ -n "$owner" ] || fail "no installed package holds $soname"
    grep -qxF "$owner" <<<"$depended" || fail "$soname is in $owner, which Depends lacks"
done

desktop="$root/usr/share/applications/flashmere.desktop"
problems=$(desktop-file-validate "$desktop" 2>&1 || true)
[ -z "$problems" ] || fail "desktop entry: $problems"
entry() { sed -n "s/^$1=//p" "$desktop"; }
command=$(entry Exec | cut -d' ' -f1)
[ -x "$root/usr/bin/$command" ] || fail "Exec=$command is not the installed program"
icon_name=$(entry Icon)
shopt -s nullglob
icons=("$root"/usr/share/icons/hicolor/*/apps/"$icon_name".{svg,png})
[ ${#icons[@]} -gt 0 ] || fail "no icon named $icon_name in the hicolor theme"
# Each icon parses and has the size that it declares (an SVG) or that its folder names (a PNG).
for icon in "${icons[@]}"; do
    if [[ $icon == *.svg ]]; then
        declared=$(grep -o '<svg[^>]*>' "$icon" | sed -n 's/.* width="\([0-9]*\)".* height="\([0-9]*\)".*/\1x\2/p')
        [ -n "$declared" ] || fail "$icon declares no width and height"
        rsvg-convert "$icon" -o "$work/icon.png" 2>"$work/rsvg.txt" \
            || fail "$icon does not parse: $(cat "$work/rsvg.txt")"
        rendered="$work/icon.png"
    else
        declared=$(basename "$(dirname "$(dirname "$icon")")")
        rendered=$icon
    fi
    size=$(identify -format '%wx%h' "$rendered" 2>/dev/null) || fail "$icon is not a readable image"
    [ "$size" = "$declared" ] || fail "$icon is $size, not the $declared it declares"
done

# The software centres' entry: valid, and naming the installed desktop entry and icon.
metainfo="$root/usr/share/metainfo/example.flashmere.Flashmere.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.txt" 2>&1 \
    || fail "metainfo: $(cat "$work/appstream.txt")"
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
[ "$launchable" = "$(basename "$desktop")" ] || fail "metainfo launches '$launchable', not the installed desktop entry"
stock_icon=$(sed -n 's:.*<icon type="stock">\(.*\)</icon>.*:\1:p' "$metainfo")
[ "$stock_icon" = "$icon_name" ] || fail "metainfo's icon '$stock_icon' is not the desktop entry's $icon_name"
grep -q "<release version=\"$VERSION\"" "$metainfo" || fail "metainfo names no release $VERSION"

# No pedal on a test machine: the unattended run ends at once with -1.
FLASHMERE_APP=$app
start_real --autoupdate
wait_exit 20
[ "$exit_code" = 255 ] || fail "exit code $exit_code, expected 255"
echo "PASS: $case_name"
