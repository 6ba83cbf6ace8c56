#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need on Debian 12 and is not
# there yet. Safe to run again: installed packages are skipped.
set -euo pipefail

packages=(cmake ninja-build g++ make libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev xvfb xauth)

# The Linux window's font (DejaVu Sans), which every Debian desktop has.
packages+=(fonts-dejavu-core)

# The fuzz targets (clang with libFuzzer and the sanitizer runtimes) and Valgrind's memcheck.
packages+=(clang libclang-rt-14-dev valgrind)

# The Windows program: the 32-bit MinGW-w64 cross compiler, GoogleTest's sources to build
# for it, and Wine (its 32-bit half needs the i386 architecture) with its fonts.
packages+=(g++-mingw-w64-i686 googletest wine wine64 wine32:i386 fonts-wine)

# Installing on Linux and its checks (ctest -L package): the menu entry's and the
# metainfo's validators, lintian, the man-page renderers, dpkg-shlibdeps (dpkg-dev) for
# the package's dependencies, unshare (util-linux) for the run without drives, and
# python3 to redraw the icons.
packages+=(desktop-file-utils appstream lintian man-db groff-base dpkg-dev util-linux python3)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Adding the i386 architecture (for 32-bit Wine)"
  $sudo dpkg --add-architecture i386
fi

# The logind tests: a private D-Bus daemon with python3-dbusmock's logind template on it.
packages+=(dbus python3-dbusmock)

# The kernel-in-the-loop guest: QEMU, Debian's own kernel (its modules give dummy_hcd,
# FunctionFS, usb-storage and sr), busybox for the guest's first stage, sg3_utils' library
# for the transport figure; and what plays the user of the real window there: xdotool for
# the pointer, the accessibility bus and its Python binding to read the screen, xwd for
# its picture.
packages+=(qemu-system-x86 linux-image-amd64 busybox-static kmod cpio sg3-utils libsgutils2-dev
  xdotool x11-utils x11-apps dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} > 0)); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
