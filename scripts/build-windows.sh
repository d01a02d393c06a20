#!/usr/bin/env bash
# Builds Tavrel for 64-bit Windows on Debian and tests it under Wine:
#   1. installs MinGW-w64, Wine and the rest if missing;
#   2. builds wxWidgets for MSW and Highway from Debian's own source
#      packages, once: each is kept in a cache folder outside the clone, keyed
#      by its version, options and compiler (TAVREL_CACHE, default
#      ~/.cache/tavrel);
#   3. cross-builds both programs and the tests, statically, and checks that
#      the programs import only DLLs that Windows itself has;
#   4. runs the tests under Wine (the dialog's on a private Xvfb display);
#   5. writes BUILD_DIR/dist/tavrel-<version>-windows-x86_64.zip and, beside
#      it, the setup program tavrel-<version>-windows-x86_64-setup.exe (the
#      build makes both, from packaging/windows/; the tests install it).
# Usage: scripts/build-windows.sh [BUILD_DIR]   (default build-windows)
#        TAVREL_JOBS=N limits the parallel jobs (default: one per processor).
# The zip's and the setup program's paths are the last two lines printed.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

build=$(realpath -m "${1:-build-windows}")
jobs=${TAVREL_JOBS:-$(nproc)}  # a shared machine may ask for fewer
cache=${TAVREL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tavrel}
step() { printf '\n==== %s (at %d s)\n' "$*" "$SECONDS"; }

step "toolchain"
scripts/install-deps.sh --windows

# Both libraries' sources come from the same archive as the machine's packages.
wx_package=wxwidgets3.2
hwy_package=highway
if ! apt-cache showsrc "$wx_package" "$hwy_package" 2>/dev/null | grep -q "^Package: $hwy_package\$"; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Adding deb-src entries for the archive this machine uses"
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] || continue
    sed -n 's/^Types:.*\bdeb\b.*/Types: deb-src/; p' "$list" |
      "${sudo[@]}" tee "/etc/apt/sources.list.d/tavrel-src-$(basename "$list")" >/dev/null
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list |
      "${sudo[@]}" tee /etc/apt/sources.list.d/tavrel-src.list >/dev/null
  fi
  "${sudo[@]}" apt-get update
fi
wx_version=$(apt-cache showsrc "$wx_package" | awk '/^Version:/ { print $2; exit }')
mingw_version=$(x86_64-w64-mingw32-g++-posix -dumpversion)
# Unpacks a source package's version into $work/NAME/src, patches applied.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unpack() {
  mkdir -p "$work/$1"
  (cd "$work/$1" && apt-get source --download-only "$1=$2" >/dev/null &&
    dpkg-source -x --no-check ./*.dsc src >/dev/null)
}

# Only what the dialog uses: no image libraries (Debian strips their bundled
# copies, and on Windows the icons come from the .rc file), no XML, no HTML.
wx_options=(
  --host=x86_64-w64-mingw32 --build="$(gcc -dumpmachine)" --with-msw
  --disable-shared --disable-debug_flag
  --without-libpng --without-libjpeg --without-libtiff --without-zlib --without-expat
  --without-liblzma --without-opengl
  --disable-xrc --disable-html --disable-webview --disable-mediactrl --disable-stc
  --disable-aui --disable-ribbon --disable-propgrid --disable-richtext
  --disable-sound --disable-svg
)
wx_key=$(printf '%s\n' "$wx_version" "${wx_options[@]}" "$mingw_version" |
  sha256sum | cut -c1-12)
wx_prefix="$cache/wxmsw-${wx_version//[^A-Za-z0-9.+-]/_}-$wx_key"

if [ -x "$wx_prefix/bin/wx-config" ]; then
  step "wxWidgets $wx_version for MSW: cached in $wx_prefix"
else
  step "wxWidgets $wx_version for MSW: building into $wx_prefix"
  start=$(date +%s)
  unpack "$wx_package" "$wx_version"
  wx_work=$work/$wx_package
  mkdir -p "$wx_work/build" "$cache"
  (cd "$wx_work/build" &&
    "$wx_work/src/configure" --prefix="$wx_work/prefix" "${wx_options[@]}" \
      CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix >configure.log &&
    make -j"$jobs" >make.log 2>&1 && make install >install.log) || {
    tail -n 40 "$wx_work/build/"*.log
    exit 1
  }
  # wx-config names its prefix; point it at where the build will live.
  sed -i "s|$wx_work/prefix|$wx_prefix|g" "$wx_work/prefix/bin/wx-config"
  rm -rf "$wx_prefix.partial"
  mv "$wx_work/prefix" "$wx_prefix.partial"
  mv "$wx_prefix.partial" "$wx_prefix"
  echo "built in $(($(date +%s) - start)) s"
fi

# Highway, the version of the machine's libhwy-dev, as a static library: the
# engine's vector loops and their run-time choice of target come from it. Its
# exported target carries HWY_STATIC_DEFINE, so nothing is declared dllimport.
hwy_version=$(dpkg-query -W -f='${source:Version}' libhwy-dev)
hwy_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
  -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_CONTRIB=OFF -DHWY_ENABLE_INSTALL=ON
  -DBUILD_TESTING=OFF
)
hwy_key=$(printf '%s\n' "$hwy_version" "${hwy_options[@]}" "$mingw_version" | sha256sum | cut -c1-12)
hwy_prefix="$cache/hwy-${hwy_version//[^A-Za-z0-9.+-]/_}-$hwy_key"

if [ -f "$hwy_prefix/lib/cmake/hwy/hwy-config.cmake" ]; then
  step "Highway $hwy_version for Windows: cached in $hwy_prefix"
else
  step "Highway $hwy_version for Windows: building into $hwy_prefix"
  start=$(date +%s)
  unpack "$hwy_package" "$hwy_version"
  hwy_work=$work/$hwy_package
  mkdir -p "$cache"
  # Only the libraries its install names: the target-listing tool would be
  # run under Wine as part of the build.
  (cmake -S "$hwy_work/src" -B "$hwy_work/build" "${hwy_options[@]}" \
      -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_INSTALL_PREFIX="$hwy_work/prefix" -DCMAKE_INSTALL_LIBDIR=lib >"$hwy_work/configure.log" &&
    cmake --build "$hwy_work/build" --parallel "$jobs" --target hwy hwy_test >"$hwy_work/build.log" 2>&1 &&
    cmake --install "$hwy_work/build" >"$hwy_work/install.log") || {
    tail -n 40 "$hwy_work/"*.log
    exit 1
  }
  rm -rf "$hwy_prefix.partial"
  mv "$hwy_work/prefix" "$hwy_prefix.partial"
  mv "$hwy_prefix.partial" "$hwy_prefix"
  echo "built in $(($(date +%s) - start)) s"
fi

# The zip and the setup program carry wxWidgets' licence, which only its
# source package has: kept in the cache too, taken from the source unpacked
# above or, with wxWidgets cached already, from the package's archive.
wx_licence="$cache/wx-licence-${wx_version//[^A-Za-z0-9.+-]/_}"
if [ ! -s "$wx_licence/licence.txt" ] || [ ! -s "$wx_licence/licendoc.txt" ]; then
  step "wxWidgets $wx_version licence: into $wx_licence"
  rm -rf "$wx_licence.partial"
  mkdir -p "$wx_licence.partial"
  if [ -d "$work/$wx_package/src/docs" ]; then
    cp "$work/$wx_package/src/docs/licence.txt" "$work/$wx_package/src/docs/licendoc.txt" "$wx_licence.partial/"
  else
    mkdir -p "$work/wx-licence"
    (cd "$work/wx-licence" && apt-get source --download-only "$wx_package=$wx_version" >/dev/null)
    tar -xf "$work/wx-licence/"*.orig.tar.* -C "$wx_licence.partial" --no-same-owner --strip-components=2 --wildcards \
      '*/docs/licence.txt' '*/docs/licendoc.txt'
  fi
  rm -rf "$wx_licence"
  mv "$wx_licence.partial" "$wx_licence"
fi

step "cross build"
# The windows preset (CMakePresets.json), with the libraries built above; as
# in every CI build, a warning fails it.
cmake --preset windows -B "$build" \
  -DwxWidgets_CONFIG_EXECUTABLE="$wx_prefix/bin/wx-config" \
  -Dhwy_DIR="$hwy_prefix/lib/cmake/hwy" \
  -DTAVREL_WX_LICENCE_DIR="$wx_licence" \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build "$build" --parallel "$jobs"

# A private Wine prefix, set up once: no Mono or Gecko prompts, and Chinese
# text in the dialog's font drawn with the CJK font installed here.
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "Wine prefix"
  wineboot --init >/dev/null 2>&1
  for face in SimSun "宋体" NSimSun; do
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ \
      /d "Noto Sans CJK SC" /f >/dev/null 2>&1
  done
  wineserver -w
fi

step "imports: system DLLs only"
system32="$WINEPREFIX/drive_c/windows/system32"
for exe in "$build/ui/tavrel.exe" "$build/cli/tavrel-cli.exe"; do
  for dll in $(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ { print $3 }'); do
    if [ ! -e "$system32/${dll,,}" ] && [ ! -e "$system32/$dll" ]; then
      echo "$(basename "$exe") imports $dll, which Windows does not have"
      exit 1
    fi
  done
  echo "$(basename "$exe"): $(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ { printf "%s ", $3 }')"
done

step "tests under Wine"
# On one private display. Wine's server and its services are started here,
# on that display, and not by the first test: started by a test they would
# hold that test's output pipe open, and CTest would wait for each test until
# the last one ended.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  wineserver -p
  wineboot >/dev/null 2>&1 </dev/null
  status=0
  ctest --test-dir "$0" --output-on-failure --parallel "$1" || status=1
  wineserver -k || true
  wineserver -w
  exit $status' "$build" "$jobs"

step "zip and setup program"
# Both made by the build (packaging/windows/): the folder the zip holds is
# the one the setup program installs.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
dist="$build/dist"
package="tavrel-$version-windows-x86_64"
rm -rf "${dist:?}/$package" "$dist/$package.zip" "$dist/$package-setup.exe"
mkdir -p "$dist"
cp -r "$build/packaging/windows/$package" "$dist/"
cp "$build/packaging/windows/$package-setup.exe" "$dist/"
(cd "$dist" && zip -q -r -X "$package.zip" "$package")
echo "$dist/$package.zip"
echo "$dist/$package-setup.exe"
