#!/usr/bin/env bash
# The checks of the Linux install and the Debian package, one CTest test per mode:
#   build-deb CPACKCONFIG OUT           build the package into OUT (cpack, DEB)
#   run-installed DEBDIR ROOT CONTAINER  extract the package into ROOT, run its programs and
#                                       check its menu entry, icon and metainfo together
#   lintian DEBDIR                      lintian passes on the package (tags justified below)
#   firmware DEBDIR ROOT KIND CONTAINER KEY...
#                                       the package names the firmware it carries, as vokinfo
#                                       reads CONTAINER with the options KEY; KIND demo or
#                                       release: a demo says so, a release does not
#   deb-tree DEBDIR README              the package holds exactly the README's file list
#   install-tree BUILD DESTDIR README   cmake --install holds exactly the README's file list
#   metainfo FILE                       appstreamcli validates the metainfo, strictly
#   man PAGE...                         each page renders without a warning
#   icons MAKE_ART ICONS ART WORK       the committed icons are what make_art.py draws
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

the_deb() {
  local debs=("$1"/*.deb)
  [ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $1, found: ${debs[*]}"
  echo "${debs[0]}"
}

# The file list of the README's "Install on Linux" section: the fenced block after the
# line that says "installs exactly these files", paths relative to the prefix.
readme_files() {
  awk '/installs exactly these files/ { found = 1; next }
       found && /^```/ { if (inside) exit; inside = 1; next }
       inside && NF { print $1 }' "$1" | sort
}

compare_lists() {  # expected actual what
  if ! diff -u <(echo "$1") <(echo "$2") > /tmp/rendalo-tree-diff.$$; then
    cat /tmp/rendalo-tree-diff.$$ >&2
    rm -f /tmp/rendalo-tree-diff.$$
    fail "$3 differs from the README's list (- README, + installed)"
  fi
  rm -f /tmp/rendalo-tree-diff.$$
  echo "$3: $(echo "$2" | wc -l) files, as the README lists"
}

mode=$1
shift
case "$mode" in
  build-deb)
    config=$1 out=$2
    rm -rf "$out"
    mkdir -p "$out"
    cpack -G DEB --config "$config" -B "$out" > "$out.log" 2>&1 || { cat "$out.log"; fail "cpack"; }
    rm -rf "$out/_CPack_Packages"
    deb=$(the_deb "$out")
    dpkg-deb --info "$deb"
    ;;

  run-installed)
    deb=$(the_deb "$1") root=$2 container=$3
    rm -rf "$root"
    dpkg-deb -x "$deb" "$root"
    bin=$root/usr/bin
    for program in rendalo rendalo-probe vokpack vokinfo; do
      [ -x "$bin/$program" ] || fail "$bin/$program is not there"
    done

    out=$("$bin/rendalo-probe" --virtual) || fail "rendalo-probe --virtual exited $?"
    echo "$out"
    grep -q 'carried firmware: "VELK    QZT-0108A       1.10"' <<<"$out" \
      || fail "rendalo-probe --virtual does not report the carried firmware"
    grep -q 'carried firmware: matches' <<<"$out" || fail "rendalo-probe --virtual lists no matching drive"

    out=$("$bin/vokinfo" --seed-offset 0x5c --position-step 0x1d --group-multiplier 0xa7 \
      --expect-identity "VELK    QZT-0108A       1.10" --expect-segments 8 "$container") \
      || fail "vokinfo on the demo container exited $?"
    echo "$out"
    grep -q '^consistent' <<<"$out" || fail "vokinfo does not call the demo container consistent"

    # No drive. Where this machine has drive nodes, the probe runs with an empty /dev of
    # its own (a user and mount namespace), so it sees what a machine without drives shows.
    status=0
    if compgen -G '/dev/sr*' > /dev/null; then
      out=$(unshare --user --map-root-user --mount sh -c \
        'mount -t tmpfs none /dev && exec "$0" "$@"' "$bin/rendalo-probe" 2>&1) || status=$?
    else
      out=$("$bin/rendalo-probe" 2>&1) || status=$?
    fi
    echo "$out"
    [ "$status" -eq 1 ] || fail "rendalo-probe without drives exited $status, not 1"
    grep -q '^no drive found' <<<"$out" || fail "rendalo-probe without drives does not say so"

    # The menu entry starts an installed program as the user and shows an installed icon;
    # the metainfo names the entry; appstreamcli checks the three together.
    entry=$root/usr/share/applications/org.rendalo.rendalo.desktop
    exec_line=$(sed -n 's/^Exec=//p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -x "$bin/$exec_line" ] || fail "the menu entry starts '$exec_line', which is not an installed program"
    compgen -G "$root/usr/share/icons/hicolor/*/apps/$icon.*" > /dev/null \
      || fail "the menu entry's icon '$icon' is not installed"
    appstreamcli validate-tree --no-net --strict --pedantic "$root"
    echo "installed programs ran from $root"
    ;;

  lintian)
    deb=$(the_deb "$1")
    # Errors and warnings fail, and so does any hardening tag (info level): the package is
    # built with the distribution's flags (dpkg-buildflags, hardening=+all), so its
    # programs have fortified functions, a stack protector, relro and bind-now. Left at the
    # info level: binary-has-unneeded-section .comment (CPack's strip keeps that section).
    out=$(lintian --fail-on error,warning --display-info "$deb") || { echo "$out"; fail "lintian"; }
    echo "$out"
    ! grep -q 'hardening-' <<<"$out" || fail "lintian finds programs built without hardening"
    echo "lintian: no error, no warning, no hardening tag"
    ;;

  firmware)
    deb=$(the_deb "$1") root=$2 kind=$3 container=$4
    shift 4
    rm -rf "$root"
    dpkg-deb -x "$deb" "$root"
    # What the container holds, as the packaged vokinfo reads it.
    info=$("$root/usr/bin/vokinfo" "$@" "$container") || fail "vokinfo on $container exited $?"
    identity=$(sed -n 's/^identity *"\(.*\)".*/\1/p' <<<"$info")
    checksum=$(sed -n 's/^checksum *\([0-9a-f]*\) .*/\1/p' <<<"$info")
    [ ${#identity} -eq 28 ] && [ -n "$checksum" ] || fail "vokinfo names no identity or checksum: $info"
    trim() { sed 's/^ *//; s/ *$//' <<<"$1"; }
    firmware="$(trim "${identity:0:8}") $(trim "${identity:8:16}"), revision $(trim "${identity:24:4}"), checksum $checksum"
    echo "carried: $firmware"

    # Each text with its lines joined, so a wrapped sentence is still found.
    joined() { tr -s ' \n' '  ' | sed 's/^ //'; }
    version=$(dpkg-deb -f "$deb" Version)
    description=$(dpkg-deb -f "$deb" Description | joined)
    metainfo=$(joined < "$root/usr/share/metainfo/org.rendalo.rendalo.metainfo.xml")
    changelog=$(gzip -dc "$root/usr/share/doc/rendalo/changelog.gz")
    entry=$(awk 'NR > 1 && /^ -- / { exit } { print }' <<<"$changelog" | joined)
    [ "$(sed -n '1s/^rendalo (\([^)]*\)).*/\1/p' <<<"$changelog")" = "$version" ] \
      || fail "the changelog's last entry is not for version $version"
    for where in description metainfo entry; do
      grep -qF "$firmware" <<<"${!where}" || fail "the package's $where does not name $firmware"
    done

    demo_line="carries the demo firmware of a virtual drive, not for real drives"
    case "$kind" in
      demo)
        [[ "$version" == *~demo ]] || fail "version $version of a demo build does not end in ~demo"
        for where in description metainfo entry; do
          grep -qiF "$demo_line" <<<"${!where}" || fail "the package's $where does not say it $demo_line"
        done
        ;;
      release)
        [[ "$version" != *demo* ]] || fail "version $version of a release names the demo"
        for where in description metainfo entry; do
          ! grep -qi "demo" <<<"${!where}" || fail "the package's $where of a release names the demo"
        done
        ;;
      *) fail "firmware: kind $kind is neither demo nor release" ;;
    esac
    echo "the package names $firmware ($kind, version $version)"
    ;;

  deb-tree)
    deb=$(the_deb "$1") readme=$2
    actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./usr/||' | sort)
    compare_lists "$(readme_files "$readme")" "$actual" "the package"
    ;;

  install-tree)
    build=$1 destdir=$2 readme=$3
    rm -rf "$destdir"
    DESTDIR=$destdir cmake --install "$build" --prefix /usr/local > /dev/null
    actual=$(cd "$destdir/usr/local" && find . -type f -o -type l | sed 's|^\./||' | sort)
    [ -z "$(cd "$destdir" && find . -mindepth 1 -path ./usr -prune -o -print)" ] \
      || fail "files outside the prefix"
    compare_lists "$(readme_files "$readme")" "$actual" "cmake --install"
    ;;

  metainfo)
    # --strict: any finding above the pedantic level fails, info included (a missing
    # content rating is only an info).
    appstreamcli validate --no-net --strict --pedantic --explain "$1"
    for element in id name summary description screenshots content_rating project_license \
      metadata_license launchable; do
      grep -q "<$element[ >]" "$1" || fail "the metainfo has no <$element>"
    done
    ;;

  man)
    for page in "$@"; do
      warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
      warnings+=$(groff -man -ww -z "$page" 2>&1)
      [ -z "$warnings" ] || fail "$page: $warnings"
      LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" | grep -q '^EXIT STATUS' \
        || fail "$page has no EXIT STATUS section"
      echo "$page renders"
    done
    ;;

  icons)
    make_art=$1 icons=$2 art=$3 work=$4
    rm -rf "$work"
    mkdir -p "$work"
    python3 "$make_art" "$work"
    for file in "$icons"/* "$art"/*.ico "$art"/*.bmp; do
      cmp "$file" "$work/$(basename "$file")" || fail "$file is not what make_art.py draws"
    done
    echo "the icons and the Windows art are what make_art.py draws"
    ;;

  *)
    fail "unknown mode $mode"
    ;;
esac
