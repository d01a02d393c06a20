#!/usr/bin/env bash
# Installs the Debian packages Tavrel needs to build, test and run, if any is
# missing. Uses sudo when not run as root.
# Usage: scripts/install-deps.sh            the Linux build
#        scripts/install-deps.sh --windows  the Windows cross build and Wine
#        scripts/install-deps.sh --deb      the Debian package's tools and
#                                           what checks the installed package
#                                           (its build dependencies are
#                                           debian/control's)
set -euo pipefail

if [ "${1:-}" = --windows ]; then
  packages=(
    cmake make dpkg-dev zip
    libhwy-dev  # its version is the Highway built for Windows
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
    wine wine64
    nsis  # the setup program (makensis)
    googletest
    xvfb xauth fonts-noto-cjk
    manpages-zh  # real Chinese text for the tests
  )
elif [ "${1:-}" = --deb ]; then
  packages=(
    build-essential dpkg-dev debhelper fakeroot lintian git
    desktop-file-utils appstream man-db bash-completion locales
    dh-python python3-dev pybind11-dev
  )
else
  packages=(
    build-essential cmake pkg-config
    libwxgtk3.2-dev fonts-noto-cjk
    wx3.2-i18n locales
    libhwy-dev
    googletest libgtest-dev libbenchmark-dev
    xvfb xauth
    clang libclang-rt-14-dev
    hyperfine time
    manpages-zh  # real Chinese text for the tests
    python3-dev pybind11-dev python3-pytest python3-dask python3-distributed  # the Python module
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The dialog's standard buttons and GTK's dialogs are Chinese whatever the
# user's locale; their catalogs need the zh_CN.UTF-8 locale to exist.
if [ "${1:-}" != --windows ] && ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
  echo "Generating the zh_CN.UTF-8 locale"
  "${sudo[@]}" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
