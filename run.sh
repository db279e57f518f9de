#!/usr/bin/env bash
# One entry point for people and CI.
#   ./run.sh test   install what is missing, build every preset, run the whole suite
#   ./run.sh demo   the same set-up, build the Windows stubs and the packer, then build
#                   the sample package and run it under Wine (the i686 product where
#                   this machine runs 32-bit code, else the x86_64 twin)
#   ./run.sh fuzz MINUTES   a fuzzing campaign: every target for MINUTES, side by side;
#                   inputs that reach new coverage are merged into tests/fuzz/corpus/
# Works on a fresh Debian 12 machine as root (apt-get); exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev googletest libbenchmark-dev zlib1g-dev libdeflate-dev
  g++-multilib qemu-user libgtest-dev:i386 zlib1g-dev:i386 libdeflate-dev:i386
  clang libclang-rt-14-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine64 fonts-wine xvfb xauth xdotool imagemagick
  zip unzip p7zip-full libarchive-tools python3
  osslsigncode openssl lintian man-db
)
# Only where this machine executes 32-bit code: the 32-bit Wine loader that runs
# the i686 product stub in the end-to-end suite.
PACKAGES_32BIT=(wine32:i386)

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
APT_UPDATED=0

# The i386 libraries above (and wine32) come from Debian's i386 architecture.
# Adding it only adds package lists; it works on every machine.
add_i386_architecture() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "== adding the i386 architecture"
    $SUDO dpkg --add-architecture i386
    APT_UPDATED=0
  fi
}

# install_packages NAME...: installs the ones that are missing (waits for a dpkg
# lock held by another apt run for up to 10 minutes).
install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing: ${missing[*]}"
    if [ "$APT_UPDATED" = 0 ]; then
      $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
      APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
      --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# The end-to-end suite runs the i686 product under 32-bit Wine where this machine
# runs 32-bit code, else the x86_64 twin; each case makes that choice with the
# same probe (tests/e2e/lib.sh). Here the probe decides whether wine32 is needed,
# and the run says in one line which stub the suite runs. A probe that cannot be
# built, or wine32 that will not install, fails the run.
E2E_STUB_ARCH=
choose_e2e_stub() {
  local probe status=0
  probe=$(bash tests/e2e/runs_32bit.sh 2>&1) || status=$?
  case $status in
    0)
      install_packages "${PACKAGES_32BIT[@]}"
      [ -x /usr/lib/wine/wine ] || { echo "wine32 is installed, but /usr/lib/wine/wine is missing" >&2; exit 1; }
      E2E_STUB_ARCH=i686
      echo "== ${probe^}: the end-to-end suite runs the i686 product build/win32/pellmor-stub.exe under 32-bit Wine."
      ;;
    1)
      E2E_STUB_ARCH=x86_64
      echo "== ${probe^}: the end-to-end suite runs the x86_64 twin build/win64/pellmor-stub.exe, not the i686 product."
      ;;
    *)
      echo "$probe" >&2
      exit 1
      ;;
  esac
}

set_up() {
  add_i386_architecture
  install_packages "${PACKAGES[@]}"
  choose_e2e_stub
  # CI never passes by skipping: a missing tool or build fails the end-to-end case.
  export PELLMOR_E2E_STRICT=1
}

build() {
  local jobs preset
  jobs=$(nproc)
  for preset in "$@"; do
    echo "== configure and build: $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build "build/$preset" -j "$jobs"
  done
}

# timed WHAT COMMAND...: runs the command and says how long it took.
timed() {
  local what=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  echo "== $what: $((SECONDS - start)) s$([ $status -eq 0 ] || echo ", FAILED")"
  return $status
}

run_tests() {
  local status=0
  echo "== size and import gate: win32, win64"
  ctest --test-dir build/win32 --output-on-failure || status=1
  ctest --test-dir build/win64 --output-on-failure || status=1
  echo "== unit, integration, interop and fuzz-corpus tests: host"
  timed "host suite" ctest --test-dir build/host --output-on-failure -j 2 -LE e2e || status=1
  echo "== end-to-end cases under Wine ($E2E_STUB_ARCH stub)"
  timed "end-to-end suite" ctest --test-dir build/host --output-on-failure -j 2 -L e2e || status=1
  echo "== the same with 32-bit pointers, size_t and bit buffer: host32 (no end-to-end cases)"
  timed "host32 suite" ctest --test-dir build/host32 --output-on-failure -j 2 || status=1
  echo "== cmake --install and the .deb of the tool (cpack), checked with dpkg-deb -c and lintian"
  timed "install and .deb" bash tests/packer/install_check.sh build/host || status=1
  echo "== a second build of the stub elsewhere: the same bytes, the same package"
  timed "reproducible stub" bash tests/gate/reproducible_check.sh build/host || status=1
  echo "== the same under AddressSanitizer and UndefinedBehaviorSanitizer"
  timed "asan suite" ctest --test-dir build/asan --output-on-failure -j 2 -E 'e2e|bench' || status=1
  if [ -f tests/fuzz/run_fuzz.sh ]; then
    echo "== fuzz targets, briefly"
    bash tests/fuzz/run_fuzz.sh build/fuzz "${PELLMOR_FUZZ_SECONDS:-30}" || status=1
  fi
  return $status
}

case "${1:-}" in
  test)
    set_up
    build win32 win64 host host32 asan fuzz
    run_tests
    ;;
  demo)
    set_up
    build win32 win64 host
    bash tests/e2e/demo.sh
    ;;
  fuzz)
    minutes=${2:-}
    if ! [[ "$minutes" =~ ^[1-9][0-9]*$ ]]; then
      echo "usage: ./run.sh fuzz MINUTES" >&2
      exit 2
    fi
    add_i386_architecture
    install_packages "${PACKAGES[@]}"
    build fuzz
    bash tests/fuzz/run_fuzz.sh --campaign build/fuzz $((minutes * 60))
    ;;
  *)
    echo "usage: ./run.sh test | demo | fuzz MINUTES" >&2
    exit 2
    ;;
esac
