#!/usr/bin/env bash
# Builds the release of this commit again, in another folder, at another time
# and without the compiler cache, and compares it byte for byte with a release
# made already (scripts/release.sh --check calls this with dist/).
#
#   scripts/reproducible-check.sh DIST [COMMIT]   # COMMIT: the one DIST was made from (HEAD)
#
# A file that differs is named with the first bytes that differ.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
[ $# -ge 1 ] && [ $# -le 2 ] && [ -f "$1/SHA256SUMS" ] ||
  { echo "usage: scripts/reproducible-check.sh DIST [COMMIT] (a release's dist/ folder and its commit)" >&2; exit 2; }
first=$(cd "$1" && pwd)
commit=$(git rev-parse "${2:-HEAD}^{commit}")
started=$SECONDS

# Another folder name and depth, so a build path that leaks shows.
again=$(mktemp -d /tmp/zorvbsl-again.XXXXXX)
trap 'rm -rf "$again"' EXIT
git clone -q --no-local "$root" "$again/second checkout"
git -C "$again/second checkout" checkout -q "$commit"
echo "== the same commit in $again/second checkout, without ccache =="
# A release signs nothing here: signed files hold their own time.
(cd "$again/second checkout" && env -u ZORV_SIGN_PKCS12 -u ZORV_SIGN_PASSWORD CCACHE_DISABLE=1 \
  ./scripts/release.sh)
second="$again/second checkout/dist"

failed=0
for file in $(cd "$first" && ls); do
  if cmp -s "$first/$file" "$second/$file"; then
    echo "ok   $file is the same"
  else
    failed=1
    echo "FAIL $file differs; the first bytes that differ (offset, then the octal bytes of each):"
    cmp -l "$first/$file" "$second/$file" 2>&1 | head -n 5 || true
  fi
done
[ "$(cd "$first" && ls)" = "$(cd "$second" && ls)" ] || { echo "FAIL the two releases hold different files"; failed=1; }
echo "the second build and comparison took $((SECONDS - started)) s"
[ "$failed" = 0 ] || { echo "== the release is not reproducible: see the files above =="; exit 1; }
echo "== both releases are byte for byte the same (SHA256SUMS: $(sha256sum <"$first/SHA256SUMS" | cut -c1-16)...) =="
