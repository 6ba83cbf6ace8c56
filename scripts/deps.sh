#!/usr/bin/env bash
# Installs with apt-get (Debian 12) what one or more purposes need and is not there yet.
# Safe to run again: installed packages are skipped.
#
#   deps.sh demo        what scripts/demo.sh needs: build the programs, show the demo
#   deps.sh all         every purpose below (scripts/test.sh); also what no argument means
#   deps.sh GROUP...    any of the groups below, e.g. deps.sh demo tests
set -euo pipefail

# One list per purpose. A new purpose gets a list here and its name in `groups`.

# demo: the compiler and build tools, Qt 6 for the window, the window's font (DejaVu Sans,
# which every Debian desktop has), and an X server for a window where there is no display.
demo=(cmake ninja-build g++ qt6-base-dev xvfb xauth fonts-dejavu-core)

# tests: the native tests and benchmarks (GoogleTest, Google Benchmark).
tests=(make libgtest-dev libgmock-dev libbenchmark-dev)

# fuzz: the fuzz targets (clang with libFuzzer and the sanitizer runtimes).
fuzz=(clang libclang-rt-14-dev)

# memcheck: Valgrind's memcheck over a headless demo update.
memcheck=(valgrind)

# windows: the 32-bit MinGW-w64 cross compiler, GoogleTest's sources to build for it, and
# Wine (its 32-bit half needs the i386 architecture) with its fonts.
windows=(g++-mingw-w64-i686 googletest wine wine64 wine32:i386 fonts-wine)

# package: installing on Linux and its checks (ctest -L package): the menu entry's and the
# metainfo's validators, lintian, the man-page renderers, dpkg-shlibdeps (dpkg-dev) for
# the package's dependencies, unshare (util-linux) for the run without drives, and
# python3 to redraw the icons.
package=(desktop-file-utils appstream lintian man-db groff-base dpkg-dev util-linux python3)

# logind: a private D-Bus daemon with python3-dbusmock's logind template on it.
logind=(dbus python3-dbusmock)

# kernel: the kernel-in-the-loop guest: QEMU, Debian's own kernel (its modules give
# dummy_hcd, FunctionFS, usb-storage and sr), busybox for the guest's first stage,
# sg3_utils' library for the transport figure; and what plays the user of the real window
# there: xdotool for the pointer, the accessibility bus and its Python binding to read the
# screen, xwd for its picture; xorriso for the data disc a test mounts in the guest, acl
# for the access-list entry that gives an unprivileged user the drive.
kernel=(qemu-system-x86 linux-image-amd64 busybox-static kmod cpio sg3-utils libsgutils2-dev
  xdotool x11-utils x11-apps dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0 xorriso acl)

groups=(demo tests fuzz memcheck windows package logind kernel)

wanted=("$@")
if ((${#wanted[@]} == 0)); then wanted=(all); fi
packages=()
for group in "${wanted[@]}"; do
  if [ "$group" = all ]; then
    for each in "${groups[@]}"; do
      declare -n list="$each"
      packages+=("${list[@]}")
      unset -n list
    done
  elif [[ " ${groups[*]} " == *" $group "* ]]; then
    declare -n list="$group"
    packages+=("${list[@]}")
    unset -n list
  else
    echo "deps.sh: unknown group '$group'; the groups are: all ${groups[*]}" >&2
    exit 2
  fi
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

if [[ " ${packages[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "Adding the i386 architecture (for 32-bit Wine)"
  $sudo dpkg --add-architecture i386
fi

missing=()
for name in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$name")
  fi
done

if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
