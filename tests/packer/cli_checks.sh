# The checks the packer's command-line tests share, sourced by each
# tests/packer/*/*_cli_test.sh at its start; run and the expectations work in
# the folder the test has changed into. A failed check is counted and reported,
# and the test goes on, so one run names every failure; finish_checks ends it.

failures=0
# fail WHAT: one failed check.
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# run ARGS...: runs pellmor-pack ($PACK), keeping its status, stdout (out.txt)
# and stderr (err.txt).
run() {
  "$PACK" "$@" >out.txt 2>err.txt
  status=$?
}
# expect_status STATUS WHAT: the last run ended with STATUS.
expect_status() {
  [ "$status" -eq "$1" ] || fail "$2: exit status $status, expected $1; stderr: $(cat err.txt)"
}
# expect_err TEXT WHAT: stderr of the last run contains TEXT (fixed string).
expect_err() {
  grep -qF -- "$1" err.txt || fail "$2: stderr lacks \"$1\"; it was: $(cat err.txt)"
}
# expect_out TEXT WHAT: stdout of the last run contains TEXT (fixed string).
expect_out() {
  grep -qF -- "$1" out.txt || fail "$2: stdout lacks \"$1\"; it was: $(cat out.txt)"
}
# finish_checks PASSED: exits 1 with the count of failed checks, else says PASSED.
finish_checks() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "$1"
}
