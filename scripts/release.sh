#!/usr/bin/env bash
# Makes a release from a clean tree, into dist/:
#
#   zorvbsl-VERSION-windows-x64.msi   the Windows installer
#   zorvbsl-VERSION-windows-x64.zip   the same two programs to run from anywhere
#   zorvbsl_VERSION_ARCH.deb          the Debian package
#   SHA256SUMS                        the checksums of the three
#
#   ./scripts/release.sh            # build and pack
#   ./scripts/release.sh --check    # then check the packages in full
#                                   # (scripts/package-check.sh --full: the
#                                   # MSI's upgrade and refused downgrade), and
#                                   # build the commit twice more, in two other
#                                   # folders, to prove the files come out the
#                                   # same (scripts/reproducible-check.sh)
#
# The version is the project's (CMakeLists.txt, project VERSION); every time
# stamp is the commit's (SOURCE_DATE_EPOCH). Two runs of one commit give the
# same bytes, so anyone can rebuild a release and compare it with SHA256SUMS.
#
# Signing: with ZORV_SIGN_PKCS12 and ZORV_SIGN_PASSWORD set (a code-signing
# certificate as a PKCS#12 file, kept outside the tree, and its password),
# both programs and the MSI carry an Authenticode signature;
# ZORV_SIGN_TIMESTAMP_URL adds a time stamp. Without them the release is
# unsigned, and says so. Signed files differ from run to run (the signature
# holds its own time), so only unsigned releases compare byte for byte.
#
# ZORV_RELEASE_DIRTY=1 packs a tree with changes not committed (for trying
# this script out; such a release names no commit).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
started=$SECONDS

check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) sed -n '2,30p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac

"$root/scripts/install-deps.sh"
"$root/scripts/install-deps.sh" windows
"$root/scripts/install-deps.sh" package

if [ -n "$(git status --porcelain --untracked-files=normal)" ] && [ "${ZORV_RELEASE_DIRTY:-0}" != 1 ]; then
  git status --short
  echo "release.sh: the tree has changes that are not committed (above): a release is made from a commit." >&2
  echo "Commit or stash them, or set ZORV_RELEASE_DIRTY=1 to try the script out." >&2
  exit 1
fi
commit=$(git rev-parse HEAD)
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct "$commit")
export SOURCE_DATE_EPOCH
version=$(sed -n 's/^project(ZorvBSL VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
echo "== ZorvBSL $version, commit $(git rev-parse --short HEAD) of $(date -u -d "@$SOURCE_DATE_EPOCH" '+%F %T') UTC =="

windows_build=$root/build/release-windows
linux_build=$root/build/release-linux
echo "== Windows programs ($windows_build) =="
"$root/scripts/build-release.sh" windows "$windows_build"
echo "== Linux programs ($linux_build) =="
"$root/scripts/build-release.sh" linux "$linux_build"

dist=$root/dist
rm -rf "$dist"
mkdir -p "$dist"
stage=$(mktemp -d /tmp/zorvbsl-release.XXXXXX)
trap 'rm -rf "$stage"' EXIT
cp "$windows_build/src/window/win32/zorvbsl.exe" "$windows_build/src/cli/zorvbsl-cli.exe" "$stage/"

signed=0
if [ -n "${ZORV_SIGN_PKCS12:-}" ]; then
  echo "== signing the programs =="
  "$root/scripts/pack.sh" sign "$stage/zorvbsl.exe" "$stage/zorvbsl-cli.exe"
  signed=1
else
  echo "== no certificate (ZORV_SIGN_PKCS12 not set): the programs and the MSI stay unsigned =="
fi

echo "== packing =="
"$root/scripts/pack.sh" zip "$stage" "$dist"
"$root/scripts/pack.sh" msi "$stage" "$dist"
[ "$signed" = 1 ] && "$root/scripts/pack.sh" sign "$dist/zorvbsl-$version-windows-x64.msi"
"$root/scripts/pack.sh" deb "$linux_build" "$dist"
(cd "$dist" && sha256sum -- *.msi *.zip *.deb >SHA256SUMS)
echo "== dist/ =="
(cd "$dist" && ls -l && cat SHA256SUMS)
[ "$signed" = 1 ] || echo "(unsigned: set ZORV_SIGN_PKCS12 and ZORV_SIGN_PASSWORD to sign; see README, \"Releases\")"
echo "== release made in $((SECONDS - started)) s =="

if [ "$check" = 1 ]; then
  echo "== the packages, in full =="
  "$root/scripts/build-release.sh" windows "$windows_build" win32_startup
  "$root/scripts/build-release.sh" linux "$linux_build" zorvsim
  ZORV_DIST=$dist ZORV_WINDOWS_BUILD=$windows_build ZORV_LINUX_BUILD=$linux_build \
    "$root/scripts/package-check.sh" --full
  echo "== two more builds of this commit, compared =="
  "$root/scripts/reproducible-check.sh" "$dist" "$commit"
  echo "== release made and checked in $((SECONDS - started)) s =="
fi
