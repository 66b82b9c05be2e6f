#!/usr/bin/env bash
# Debian packages the project builds and tests with. Does nothing when all are
# there already. "install-deps.sh windows" installs what the Windows build and
# its tests under wine need instead (scripts/windows-check.sh); "install-deps.sh
# package" what the release packages are made and checked with
# (scripts/pack.sh, scripts/package-check.sh, scripts/release.sh).
set -euo pipefail
if [ "${1:-}" = "package" ]; then
  # wixl (msitools) builds the MSI, osslsigncode signs it and the programs,
  # openssl makes the test certificate; python3-olefile sets the MSI's
  # package code and times; dpkg-dev's dpkg-shlibdeps turns the
  # linked libraries into dependencies; lintian, desktop-file-utils and
  # appstream check the Debian package; man-db shows its manual page.
  packages=(msitools wixl osslsigncode openssl lintian desktop-file-utils appstream dpkg-dev
            man-db binutils python3 python3-olefile)
elif [ "${1:-}" = "windows" ]; then
  # googletest: the sources, built with the cross compiler; xvfb, xauth and
  # fonts-wine (wine's own Tahoma, Marlett for the caption buttons): the
  # Win32 window under wine on a virtual display
  packages=(cmake ninja-build python3 g++-mingw-w64-x86-64-posix googletest wine wine64 xvfb xauth fonts-wine)
else
  # ccache: scripts/test.sh keeps its compilers' results between runs
  packages=(build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev ccache
            libgtest-dev libgmock-dev libbenchmark-dev lld
            qt6-base-dev libudev-dev python3 xvfb xauth
            fonts-dejavu-core)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
