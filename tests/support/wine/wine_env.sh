# Shell functions for running Windows programs under Wine in the tests. Sourced.
#
#   make_template DIR   builds a 32-bit Wine prefix once: fonts, no crash dialog, a
#                       virtual desktop (windows get their frames and captions drawn)
#   use_fresh_prefix    gives this test its own prefix, a copy of the template, and
#                       removes it (after stopping its wineserver) when the shell exits
#
# Every Wine command here runs with WINEDEBUG=-all and needs an X display: the tests run
# under xvfb-run.
set -euo pipefail

export WINEDEBUG=-all
export WINEARCH=win32
# No .NET or Gecko installer prompts, no menu entries in the user's home; a caller's own
# overrides come after.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

make_template() {
  local dir=$1
  rm -rf "$dir"
  export WINEPREFIX=$dir
  wineboot -i
  wineserver -w
  cp /usr/share/wine/fonts/*.ttf "$dir/drive_c/windows/Fonts/"
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f >/dev/null
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 800x600 /f >/dev/null
  wineserver -k || true
  wineserver -w
  touch "$dir/.template-ready"
}

stop_wine() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
}

use_fresh_prefix() {
  local template=$1
  [ -f "$template/.template-ready" ] || { echo "no Wine prefix template at $template" >&2; exit 1; }
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/rendalo-wine.XXXXXX")
  # The system files are shared as hard links (nothing here writes them in place); the
  # registry and the configuration are copied, since Wine rewrites them.
  cp -al "$template/." "$dir/"
  for file in system.reg user.reg userdef.reg; do
    rm -f "$dir/$file"
    cp "$template/$file" "$dir/$file"
  done
  export WINEPREFIX=$dir
  FRESH_PREFIX=$dir
  trap 'stop_wine; rm -rf "$FRESH_PREFIX"' EXIT
}

# The prefix's system directory as the Unix path of a 32-bit prefix.
system32() { echo "$WINEPREFIX/drive_c/windows/system32"; }

# Puts a native WNASPI32.DLL into the system directory (or none when $1 is empty) and
# makes Wine load only a native one from there.
install_aspi_library() {
  rm -f "$(system32)/wnaspi32.dll" "$(system32)/WNASPI32.DLL"
  if [ -n "${1:-}" ]; then cp "$1" "$(system32)/WNASPI32.DLL"; fi
  wine reg add 'HKCU\Software\Wine\DllOverrides' /v wnaspi32 /t REG_SZ /d native /f >/dev/null
}

# Makes Wine report the Windows 98 platform (the ASPI path) to the named program.
report_windows_98() {
  wine reg add "HKCU\\Software\\Wine\\AppDefaults\\$1" /v Version /t REG_SZ /d win98 /f >/dev/null
}
