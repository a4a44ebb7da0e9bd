#!/usr/bin/env bash
# When packages are missing, scripts/setup.sh installs them waiting a bounded time for
# the package manager's lock, and when installing fails it says in its own words what
# failed and what to run. apt-get, dpkg-query and sudo are stand-ins here: the package
# manager is held by "another program" for the whole run.
#   setup-apt.sh
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "setup-apt: $*" >&2; exit 1; }

fakes="$work/bin"
mkdir -p "$fakes"
# Every package is installed but the one named in FAKE_MISSING.
cat >"$fakes/dpkg-query" <<'EOF'
#!/bin/sh
for last; do :; done
[ "$last" = "$FAKE_MISSING" ] && { echo "dpkg-query: no packages found matching $last" >&2; exit 1; }
printf 'install ok installed'
EOF
# The lock of the package lists (FAKE_HELD=lists) or of dpkg (FAKE_HELD=dpkg) is held.
cat >"$fakes/apt-get" <<'EOF'
#!/bin/sh
echo "$*" >>"$FAKE_CALLS"
case " $* " in
  *" update "*)
    [ "$FAKE_HELD" = lists ] || exit 0
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)"
    echo "E: Unable to lock directory /var/lib/apt/lists/"
    exit 100 ;;
esac
echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)"
echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?"
exit 100
EOF
printf '#!/bin/sh\nexec "$@"\n' >"$fakes/sudo"
chmod +x "$fakes"/*

# setup <held> <lock wait>: runs setup.sh with strace missing; its status, its standard
# error in $work/err and apt-get's arguments in $work/calls.
setup() {
  : >"$work/calls"
  status=0
  PATH="$fakes:$PATH" FAKE_MISSING=strace FAKE_HELD=$1 FAKE_CALLS="$work/calls" VXI_APT_LOCK_WAIT=$2 \
    bash "$here/scripts/setup.sh" "$work/build" >"$work/out" 2>"$work/err" || status=$?
}
expect_said() {
  grep -qF -- "$1" "$work/err" || { sed 's/^/    /' "$work/err" >&2; fail "$2: setup did not say: $1"; }
}

# dpkg's lock held: apt itself waits the bounded time, then setup says what failed.
setup dpkg 3
[ "$status" -ne 0 ] || fail "held dpkg lock: setup succeeded without installing"
grep -q -- '-o DPkg::Lock::Timeout=3 install .*strace' "$work/calls" ||
  fail "held dpkg lock: apt-get install was not told to wait for the lock: $(cat "$work/calls")"
grep -q -- '-o DPkg::Lock::Timeout=3 update' "$work/calls" ||
  fail "held dpkg lock: apt-get update was not told to wait for the lock: $(cat "$work/calls")"
expect_said "setup: installing the Debian packages failed (apt-get ended with status 100): strace" "held dpkg lock"
expect_said "another program held the package manager for longer than 3 s" "held dpkg lock"
expect_said "sudo apt-get install --no-install-recommends strace" "held dpkg lock"
expect_said "setup-apt.log" "held dpkg lock"

# The package lists' lock held: apt does not wait for that one; setup tries again until
# its bound has passed, then says so.
started=$SECONDS
setup lists 6
[ "$status" -ne 0 ] || fail "held lists lock: setup succeeded without installing"
tries=$(grep -c ' update' "$work/calls" || true)
[ "$tries" -ge 2 ] || fail "held lists lock: the update was tried $tries time(s), not again after a wait"
[ $((SECONDS - started)) -lt 60 ] || fail "held lists lock: setup waited past its bound ($((SECONDS - started)) s)"
! grep -q ' install ' "$work/calls" || fail "held lists lock: install ran after a failed update"
expect_said "another program held the package manager for longer than 6 s" "held lists lock"
expect_said "sudo apt-get install --no-install-recommends strace" "held lists lock"
echo "setup-apt: a held package manager is waited for a bounded time, and a failed install says what to run"
