#!/usr/bin/env bash
# scripts/install-deps for a user who is not root on a system without sudo (a Debian installed with a root
# password): it must install nothing, fail, and say what to run as root instead of dying on "sudo: not
# found". The user, the package database and the missing sudo are played by stand-ins on a PATH of their own.
set -euo pipefail
script="$1"
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
printf '#!/bin/bash\necho 1000\n' >"$bin/id"
# Nothing is installed yet.
printf '#!/bin/bash\nexit 1\n' >"$bin/dpkg-query"
chmod +x "$bin/id" "$bin/dpkg-query"
ln -s "$(command -v grep)" "$bin/grep"

set +e
output=$(PATH="$bin" /bin/bash "$script" 2>&1)
status=$?
set -e

fail() {
    echo "FAIL: $1" >&2
    echo "--- output (exit $status) ---" >&2
    echo "$output" >&2
    exit 1
}
[ "$status" -eq 1 ] || fail "expected exit status 1"
grep -q "sudo is not installed" <<<"$output" || fail "does not say that sudo is missing"
grep -q "apt-get install --no-install-recommends .*qt6-base-dev" <<<"$output" || fail "does not say what to run"
echo "PASS"
