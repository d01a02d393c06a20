#!/usr/bin/env bash
# Builds the Debian package of this tree (debian/), with what it needs
# installed first, and checks it with lintian. Prints the paths of its two
# packages last, one a line: tavrel's (the programs), then python3-tavrel's.
# Usage: scripts/build-deb.sh [OUT_DIR]    default build-deb
# TAVREL_JOBS=N limits the parallel jobs (default: every processor).
#
# dpkg-buildpackage writes into the tree and beside it, so it works on a copy
# of the files git knows (committed or not) in a temporary folder: the clone
# and its build folders are left as they are.
set -euo pipefail
out=$(realpath -m "${1:-$(dirname "$0")/../build-deb}")
cd "$(dirname "$0")/.."
jobs=${TAVREL_JOBS:-$(nproc)}
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

scripts/install-deps.sh --deb

# The upstream part of the package's version is the project's, written once
# in project(VERSION); a changelog left behind would ship a wrong version.
project_version=$(sed -n 's/^project(Tavrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package_version=$(dpkg-parsechangelog -S Version)
if [ "${package_version%-*}" != "$project_version" ]; then
  echo "debian/changelog is at $package_version, CMakeLists.txt at $project_version:" \
    "add a changelog entry (dch -v $project_version-1)" >&2
  exit 1
fi
# So is the newest release of the AppStream entry (they come newest first).
release_version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p;T;q' packaging/linux/*.metainfo.xml)
if [ "$release_version" != "$project_version" ]; then
  echo "the AppStream entry's newest release is ${release_version:-missing}," \
    "CMakeLists.txt at $project_version: add a <release> to packaging/linux/" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tavrel-$project_version
mkdir "$tree"
# A file deleted but not yet committed is left out, as it is from the tree.
git ls-files -z --cached --others --exclude-standard --deduplicate |
  while IFS= read -r -d '' f; do
    if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi
  done |
  tar -c --null -T - -f - | tar -x -f - -C "$tree"

cd "$tree"
if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
  echo "Installing the build dependencies of debian/control"
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get build-dep -y --no-install-recommends ./
fi

start=$SECONDS
DEB_BUILD_OPTIONS="parallel=$jobs nocheck" dpkg-buildpackage -us -uc -b
echo "package built in $((SECONDS - start)) s"
cd "$work"

arch=$(dpkg-architecture -q DEB_HOST_ARCH)
debs=("tavrel_${package_version}_$arch.deb" "python3-tavrel_${package_version}_$arch.deb")
changes=tavrel_${package_version}_$arch.changes
# Errors fail the build; warnings and notes are printed for the reader.
lintian --fail-on error --info "$changes"

mkdir -p "$out"
mv -f ./*.deb ./*.buildinfo "$changes" "$out"/
printf '%s\n' "${debs[@]/#/$out/}"
