#!/usr/bin/env bash
# What a build may write, from the outside: -o takes a regular file or a new
# name, and refuses a device (a node made here, never the machine's own), a
# pipe, a socket, a folder, a symbolic link, "-" and every file the build reads,
# before it reads any input, leaving the thing named as it was; an interrupted
# build (SIGINT, SIGTERM, SIGHUP) leaves neither its temporary package nor the
# folders it made; a full disk is said to be one; and a build reports every
# problem of its input in one run.
#
# Usage: bash output_cli_test.sh PATH_TO_pellmor-pack SOURCE_DIR
set -u
. "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../cli_checks.sh"
PACK=$(readlink -f "$1")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/pellmor-output-cli.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
export LC_ALL=C.UTF-8
unset SOURCE_DATE_EPOCH PELLMOR_STUB_DIR

printf 'MZ stand-in stub' >stub.exe
STUB=(--stub "$WORK/stub.exe")
mkdir -p src
printf '[Version]\r\nSignature="$Chicago$"\r\n' >src/setup.inf
printf 'Hello\n' >src/hello.txt
printf 'Welcome.\n' >welcome.txt
printf 'Licence.\n' >licence.txt
printf 'pass word\n' >password.txt
printf 'source = src\ntitle = From the ini\n' >package.ini

# --- -o names something a rename would destroy -------------------------------------
# Each refusal comes before any input is read: the welcome text named is a
# pipe nobody writes to, so a build that read it would hang (timeout 20).
mkfifo never-written.txt
mkdir -p things
mkfifo things/fifo
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' things/socket
mkdir things/folder
printf 'old package\n' >things/regular.exe
ln -s regular.exe things/link.exe
ln -s nowhere.exe things/dangling.exe
device=
if [ "$(id -u)" = 0 ] && mknod things/null c 1 3 2>/dev/null; then  # the null device, made here
  device=things/null
else
  echo "note: not root or mknod refused: the device case is left out" >&2
fi
while IFS='|' read -r output message; do
  [ -n "$output" ] || continue
  [ "$output" = things/null ] && [ -z "$device" ] && continue
  before=$(stat -c '%F %i %s' "$output" 2>/dev/null; readlink "$output")
  run_start=$SECONDS
  timeout 20 "$PACK" build src -o "$output" "${STUB[@]}" --welcome never-written.txt >out.txt 2>err.txt
  status=$?
  expect_status 2 "-o $output"
  expect_err "$message" "-o $output"
  after=$(stat -c '%F %i %s' "$output" 2>/dev/null; readlink "$output")
  [ "$before" = "$after" ] || fail "-o $output: it changed from \"$before\" to \"$after\""
  ls -A things | grep -q '^\.' && fail "-o $output: a temporary file was left: $(ls -A things)"
done <<EOF_CASES
things/null|the output things/null is a character device; the package is written only to a regular file or a new one
things/fifo|the output things/fifo is a pipe (FIFO)
things/socket|the output things/socket is a socket
things/folder|the output things/folder is a folder
things/link.exe|the output things/link.exe is a symbolic link (to regular.exe)
things/dangling.exe|the output things/dangling.exe is a symbolic link (to nowhere.exe)
-|-o -: the package is written to a file only
EOF_CASES
[ -n "$device" ] && { [ -c "$device" ] || fail "the device node things/null is no longer a device"; }
[ "$(cat things/regular.exe)" = "old package" ] || fail "the file behind the link changed"

# The inputs the build reads, named as the output, by another path or a hard
# link: refused, and each stays as it was.
ln welcome.txt welcome-link.txt
mkdir -p other && ln src/hello.txt other/hello-link.txt
while IFS='|' read -r output message args; do
  [ -n "$output" ] || continue
  cp "$output" saved
  # shellcheck disable=SC2086
  run build -o "$output" "${STUB[@]}" $args
  expect_status 2 "-o $output ($args)"
  expect_err "$message" "-o $output ($args)"
  cmp -s "$output" saved || fail "-o $output ($args): the input was overwritten"
done <<'EOF_CASES'
welcome.txt|the output welcome.txt is --welcome (welcome.txt), which the build reads|src --welcome welcome.txt
./welcome-link.txt|the output ./welcome-link.txt is --welcome (welcome.txt)|src --welcome welcome.txt
licence.txt|is --licence (licence.txt)|src --licence licence.txt
password.txt|is --password-file (password.txt)|src --password-file password.txt
package.ini|is --config (package.ini)|--config package.ini
stub.exe|is --stub|src
other/hello-link.txt|is the packed file hello.txt (src/hello.txt)|src
EOF_CASES
# The output inside the source folder is left out, as before.
run build src -o src/Setup.exe "${STUB[@]}"
expect_status 0 "an output inside the source folder"
run build src -o src/Setup.exe "${STUB[@]}" -v
expect_status 0 "an output inside the source folder, again"
grep -qE '^ .* Setup\.exe$' out.txt && fail "the previous package was packed: $(cat out.txt)"
rm -f src/Setup.exe

# --- interrupted: nothing left behind ----------------------------------------------
# A source that takes a while (level 12 over random data); the signal comes once
# the temporary package exists. A background job of a script starts with SIGINT
# ignored, which the build respects (as it respects nohup): env gives it the
# ordinary disposition, as a foreground build has.
mkdir -p slow
head -c 48000000 /dev/urandom >slow/random.bin
printf '[Version]\r\nSignature="$Chicago$"\r\n' >slow/setup.inf
for signal in INT TERM HUP; do
  rm -rf made
  env --default-signal="$signal" "$PACK" build slow -o made/deep/er/Setup.exe "${STUB[@]}" --level 12 \
    >out.txt 2>err.txt &
  pid=$!
  for _ in $(seq 1 400); do
    compgen -G 'made/deep/er/.Setup.exe.*' >/dev/null && break
    sleep 0.05
  done
  compgen -G 'made/deep/er/.Setup.exe.*' >/dev/null || fail "SIG$signal: the build wrote no temporary package"
  kill -s "$signal" "$pid"
  wait "$pid" 2>/dev/null
  status=$?
  want=$((128 + $(kill -l "$signal")))
  [ "$status" -eq "$want" ] || fail "SIG$signal: exit status $status, expected $want (ended by the signal)"
  [ -e made ] && fail "SIG$signal: left behind: $(find made)"
done

# --- a full disk: said so, and nothing left ------------------------------------------
# A file system of its own too small for the package (as root, where a tmpfs
# can be mounted).
mkdir -p small
if mount -t tmpfs -o size=16k tmpfs small 2>/dev/null; then
  run build slow -o small/Setup.exe "${STUB[@]}" --level 0
  left=$(ls -A small)
  umount small
  expect_status 4 "a full disk"
  expect_err "the disk holding small/.Setup.exe." "a full disk"
  expect_err "is full: the package could not be written (No space left on device)" "a full disk"
  [ -z "$left" ] || fail "a full disk: left $left"
else
  echo "note: no tmpfs could be mounted (not root): the full disk is not tried" >&2
fi

# --- every problem in one run --------------------------------------------------------
# Two files that cannot be read, a name Windows refuses and a name the code
# page cannot hold: all four named, status 4 (the gravest of 4 and 3).
mkdir -p many
printf '[Version]\r\nSignature="$Chicago$"\r\n' >many/setup.inf
ln -s /proc/self/mem many/unreadable-1
ln -s /proc/self/mem many/unreadable-2
printf 'x' >'many/con.txt'
printf 'x' >'many/Ω.txt'
run build many -o made.exe "${STUB[@]}"
expect_status 4 "several problems"
expect_err "cannot read many/unreadable-1: Input/output error" "several problems"
expect_err "cannot read many/unreadable-2: Input/output error" "several problems"
expect_err "con.txt" "several problems"
expect_err "Ω" "several problems"
expect_err "4 problems found; nothing was written" "several problems"
[ -e made.exe ] && fail "several problems: a package was written"

finish_checks "output checks passed"
