#!/usr/bin/env bash
# Cross-compiles the Windows x86-64 dependencies (static libraries only) from Debian
# source packages with the mingw-w64 posix compilers, into a cache outside the clone.
#
#   scripts/build-windows-deps.sh                 build what is missing or out of date
#   scripts/build-windows-deps.sh --print-prefix  print the install prefix and exit
#   scripts/build-windows-deps.sh --force         rebuild every dependency
#
# Cache: ${ZELVO_CACHE:-$HOME/.cache/zelvo}/win64-deps
#   downloads/       Debian source packages (.dsc + tarballs) fetched with apt-get source
#   build/<dep>/     extracted sources and build tree (removed after a successful build)
#   stage/<dep>/     DESTDIR of one dependency (removed after it is merged into prefix/)
#   logs/<dep>.log   full build log of the last build of <dep>
#   stamps/<dep>.stamp, stamps/<dep>.files   version + hash of the build recipe; installed files
#   prefix/          include/ and lib/ for the Windows build
#
# A dependency is rebuilt only when its Debian version, the mingw-w64 compiler/CRT version,
# or its recipe (its build function, the shared helpers, the flags, the toolchain file)
# changes. A failed build leaves no stamp and is redone from scratch on the next run.
#
# Needs the packages from scripts/install-packages.sh (including the deb-src lines it adds).
set -euo pipefail

CACHE_ROOT=${ZELVO_CACHE:-$HOME/.cache/zelvo}
DEPS_DIR=$CACHE_ROOT/win64-deps
PREFIX=$DEPS_DIR/prefix

force=0
for arg in "$@"; do
  case $arg in
    --print-prefix) printf '%s\n' "$PREFIX"; exit 0 ;;
    --force) force=1 ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "build-windows-deps: unknown argument: $arg" >&2; exit 2 ;;
  esac
done

say() { printf 'win64-deps: %s\n' "$*"; }
die() { printf 'win64-deps: error: %s\n' "$*" >&2; exit 1; }

DL_DIR=$DEPS_DIR/downloads
BUILD_ROOT=$DEPS_DIR/build
STAGE_ROOT=$DEPS_DIR/stage
LOG_DIR=$DEPS_DIR/logs
STAMP_DIR=$DEPS_DIR/stamps
TOOLCHAIN_FILE=$DEPS_DIR/toolchain-mingw64.cmake
JOBS=$(nproc)

TRIPLET=x86_64-w64-mingw32
MINGW_CC=$TRIPLET-gcc-posix
MINGW_CXX=$TRIPLET-g++-posix
MINGW_AR=$TRIPLET-gcc-ar-posix
MINGW_RANLIB=$TRIPLET-gcc-ranlib-posix
MINGW_RC=$TRIPLET-windres
WIN_DEFINES="-D_WIN32_WINNT=0x0A00"
OPT_FLAGS="-O2 -DNDEBUG"

# Dependencies, in the order they are reported, and where each comes from.
ALL_DEPS=(sqlite3 curl re2 libjpeg-turbo cctz utf8proc googletest nlohmann-json)
declare -A SRC_PKG=(          # Debian source package, fetched with apt-get source
  [sqlite3]=sqlite3 [curl]=curl [re2]=re2 [libjpeg-turbo]=libjpeg-turbo
  [cctz]=abseil [utf8proc]=utf8proc
)
declare -A BIN_PKG=(          # installed binary package whose files are used directly
  [googletest]=googletest [nlohmann-json]=nlohmann-json3-dev
)

# ---------------------------------------------------------------------------------------
# Helpers used inside the per-dependency builds (they are included in every recipe hash).

# extract_src PKG: unpack the downloaded Debian source package (patches applied) to $WORK/src.
extract_src() {
  local pkg=$1 ver=${SRC_VERSION[$1]}
  dpkg-source -x "$DL_DIR/${pkg}_${ver#*:}.dsc" "$WORK/src"
}

# cmake_dep SOURCE_DIR [cmake args...]: configure, build and install into the stage.
cmake_dep() {
  local src=$1; shift
  cmake -S "$src" -B "$WORK/build" -G Ninja -Wno-dev --no-warn-unused-cli \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="$OPT_FLAGS" \
    -DCMAKE_CXX_FLAGS_RELEASE="$OPT_FLAGS" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_INSTALL_INCLUDEDIR=include \
    -DBUILD_SHARED_LIBS=OFF \
    "$@"
  cmake --build "$WORK/build" --parallel "$JOBS"
  DESTDIR="$STAGE" cmake --install "$WORK/build"
}

# ---------------------------------------------------------------------------------------
# One function per dependency. It runs in its own subshell with the working directory
# $WORK (empty), and installs into $STAGE_PREFIX (= $STAGE$PREFIX).

build_sqlite3() {
  extract_src sqlite3
  cd "$WORK/src"
  # The source tree has no amalgamation: generate sqlite3.c with the native tools (tclsh).
  ./configure --disable-tcl --disable-readline --disable-shared
  make -j"$JOBS" sqlite3.c
  "$MINGW_CC" -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DQS=0 \
    $WIN_DEFINES -c sqlite3.c -o sqlite3.o
  "$MINGW_AR" rcs libsqlite3.a sqlite3.o
  install -D -m 644 sqlite3.h "$STAGE_PREFIX/include/sqlite3.h"
  install -D -m 644 libsqlite3.a "$STAGE_PREFIX/lib/libsqlite3.a"
}

build_curl() {
  extract_src curl
  cmake_dep "$WORK/src" \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DPICKY_COMPILER=OFF \
    -DCURL_ENABLE_SSL=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_USE_MBEDTLS=OFF -DCURL_USE_BEARSSL=OFF -DCURL_USE_WOLFSSL=OFF -DCURL_USE_NSS=OFF \
    -DHTTP_ONLY=ON -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DCURL_DISABLE_PROXY=OFF -DENABLE_THREADED_RESOLVER=ON -DENABLE_ARES=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_LIBPSL=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF \
    -DUSE_QUICHE=OFF -DUSE_MSH3=OFF -DCURL_USE_GSSAPI=OFF \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DUSE_WIN32_LDAP=OFF \
    -DCURL_DISABLE_NTLM=ON -DCURL_DISABLE_COOKIES=ON
}

build_re2() {
  extract_src re2
  cd "$WORK/src"
  # The +dfsg tarball lacks the generated tables (they read /usr/share/unicode).
  perl re2/make_perl_groups.pl > re2/perl_groups.cc
  python3 re2/make_unicode_casefold.py > re2/unicode_casefold.cc
  python3 re2/make_unicode_groups.py > re2/unicode_groups.cc
  cmake_dep "$WORK/src" -DRE2_BUILD_TESTING=OFF -DUSEPCRE=OFF
}

build_libjpeg_turbo() {
  extract_src libjpeg-turbo
  # Its own GNUInstallDirs resolves relative lib/include dirs against the build tree.
  cmake_dep "$WORK/src" \
    -DCMAKE_INSTALL_LIBDIR="$PREFIX/lib" -DCMAKE_INSTALL_INCLUDEDIR="$PREFIX/include" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=ON -DREQUIRE_SIMD=ON \
    -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF
}

build_cctz() {
  extract_src abseil
  cd "$WORK/src"
  local srcdir=absl/time/internal/cctz/src f
  local sources=()
  for f in "$srcdir"/*.cc; do
    case $f in *_test.cc|*_benchmark.cc) continue ;; esac
    sources+=("$f")
  done
  (( ${#sources[@]} >= 8 )) || { echo "unexpected cctz sources: ${sources[*]}"; return 1; }
  mkdir -p "$WORK/obj"
  # shellcheck disable=SC2016  # expanded by the inner sh
  printf '%s\n' "${sources[@]}" | xargs -P "$JOBS" -I{} sh -c \
    'o="$1/$(basename "$2" .cc).o"; exec "$3" -std=c++20 $4 $5 -I. -c "$2" -o "$o"' \
    sh "$WORK/obj" {} "$MINGW_CXX" "$OPT_FLAGS" "$WIN_DEFINES"
  "$MINGW_AR" rcs "$WORK/libcctz.a" "$WORK"/obj/*.o
  install -D -m 644 "$WORK/libcctz.a" "$STAGE_PREFIX/lib/libcctz.a"
  # The whole abseil header tree: cctz's headers include absl/base/config.h and friends.
  mkdir -p "$STAGE_PREFIX/include"
  find absl -type f \( -name '*.h' -o -name '*.inc' \) -exec cp --parents -t "$STAGE_PREFIX/include" {} +
}

build_utf8proc() {
  extract_src utf8proc
  cmake_dep "$WORK/src" -DUTF8PROC_ENABLE_TESTING=OFF -DUTF8PROC_INSTALL=ON
}

build_googletest() {
  cmake_dep /usr/src/googletest \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
}

build_nlohmann_json() {
  mkdir -p "$STAGE_PREFIX/include"
  cp -a /usr/include/nlohmann "$STAGE_PREFIX/include/"
}

# Runs one dependency's build in the current (sub)shell; output goes to its log.
run_dep() {
  local dep=$1
  WORK=$BUILD_ROOT/$dep
  STAGE=$STAGE_ROOT/$dep
  STAGE_PREFIX=$STAGE$PREFIX
  rm -rf "$WORK" "$STAGE"
  mkdir -p "$WORK" "$STAGE_PREFIX"
  cd "$WORK"
  # Keep the caller's compiler settings out of the native and cross builds.
  unset CC CXX CPP CFLAGS CXXFLAGS CPPFLAGS LDFLAGS LIBS CMAKE_TOOLCHAIN_FILE \
    CMAKE_GENERATOR CMAKE_BUILD_TYPE CMAKE_PREFIX_PATH PKG_CONFIG_PATH MAKEFLAGS
  export LC_ALL=C.UTF-8
  echo "== $dep ${DEP_VERSION[$dep]} ($(date -u +%FT%TZ))"
  set -x
  "build_${dep//-/_}"
  # Only libraries, headers and their CMake/pkg-config files belong in the prefix.
  rm -rf "${STAGE_PREFIX:?}/bin" "${STAGE_PREFIX:?}/share/doc" "${STAGE_PREFIX:?}/share/man"
  find "$STAGE_PREFIX" -mindepth 1 -depth -type d -empty -delete
}

# ---------------------------------------------------------------------------------------
# Toolchain file for the CMake builds (inside the cache; rewritten only when it changes).

toolchain_text() {
  local cc cxx ar ranlib rc
  cc=$(command -v "$MINGW_CC") cxx=$(command -v "$MINGW_CXX") ar=$(command -v "$MINGW_AR")
  ranlib=$(command -v "$MINGW_RANLIB") rc=$(command -v "$MINGW_RC")
  cat <<EOF
# Generated by scripts/build-windows-deps.sh; do not edit.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER "$cc")
set(CMAKE_CXX_COMPILER "$cxx")
set(CMAKE_RC_COMPILER "$rc")
set(CMAKE_AR "$ar" CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB "$ranlib" CACHE FILEPATH "" FORCE)
set(CMAKE_C_FLAGS_INIT "$WIN_DEFINES")
set(CMAKE_CXX_FLAGS_INIT "$WIN_DEFINES")
set(CMAKE_RC_FLAGS_INIT "$WIN_DEFINES")
set(CMAKE_FIND_ROOT_PATH "/usr/$TRIPLET" "$PREFIX")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES ".a" ".dll.a" ".lib")
EOF
}

# ---------------------------------------------------------------------------------------
# Main.

for tool in "$MINGW_CC" "$MINGW_CXX" "$MINGW_AR" "$MINGW_RANLIB" "$MINGW_RC" \
            cmake ninja nasm tclsh perl python3 dpkg-source apt-get flock make gcc; do
  command -v "$tool" >/dev/null || die "'$tool' not found: run scripts/install-packages.sh"
done

mkdir -p "$DL_DIR" "$BUILD_ROOT" "$STAGE_ROOT" "$LOG_DIR" "$STAMP_DIR" "$PREFIX"
exec 9>"$DEPS_DIR/.lock"
if ! flock -n 9; then
  say "waiting for another build of the dependencies to finish"
  flock 9
fi

# Versions: the newest Debian source version of each source package, and the installed
# version of each binary package used directly (plus the cross compiler and CRT).
declare -A SRC_VERSION=() PKG_VERSION=() DEP_VERSION=()
mapfile -t src_pkgs < <(printf '%s\n' "${SRC_PKG[@]}" | sort -u)
while read -r pkg ver; do
  if [[ -z ${SRC_VERSION[$pkg]:-} ]] || dpkg --compare-versions "$ver" gt "${SRC_VERSION[$pkg]}"; then
    SRC_VERSION[$pkg]=$ver
  fi
done < <(apt-cache showsrc --only-source "${src_pkgs[@]}" 2>/dev/null |
         awk '/^Package: /{p=$2} /^Version: /{print p, $2}')
for pkg in "${src_pkgs[@]}"; do
  [[ -n ${SRC_VERSION[$pkg]:-} ]] || die "no Debian source package '$pkg' known to apt:" \
    "check /etc/apt/sources.list.d/zelvo-deb-src.sources (scripts/install-packages.sh adds it) and run apt-get update"
done

toolchain_pkgs=(gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev)
while read -r pkg ver; do
  PKG_VERSION[$pkg]=$ver
done < <(dpkg-query -W -f='${Package} ${Version}\n' "${toolchain_pkgs[@]}" "${BIN_PKG[@]}" 2>/dev/null || true)
for pkg in "${toolchain_pkgs[@]}" "${BIN_PKG[@]}"; do
  [[ -n ${PKG_VERSION[$pkg]:-} ]] || die "package '$pkg' is not installed: run scripts/install-packages.sh"
done

for dep in "${ALL_DEPS[@]}"; do
  if [[ -n ${SRC_PKG[$dep]:-} ]]; then
    DEP_VERSION[$dep]=${SRC_VERSION[${SRC_PKG[$dep]}]}
  else
    DEP_VERSION[$dep]=${PKG_VERSION[${BIN_PKG[$dep]}]}
  fi
done

toolchain=$(toolchain_text)
if [[ ! -f $TOOLCHAIN_FILE || "$(<"$TOOLCHAIN_FILE")" != "$toolchain" ]]; then
  printf '%s\n' "$toolchain" > "$TOOLCHAIN_FILE"
fi

# Everything every recipe depends on.
common_recipe=$(
  printf 'prefix=%s\n' "$PREFIX"
  printf 'cc=%s cxx=%s ar=%s ranlib=%s rc=%s\n' "$MINGW_CC" "$MINGW_CXX" "$MINGW_AR" "$MINGW_RANLIB" "$MINGW_RC"
  printf 'defines=%s opt=%s\n' "$WIN_DEFINES" "$OPT_FLAGS"
  for pkg in "${toolchain_pkgs[@]}"; do printf '%s=%s\n' "$pkg" "${PKG_VERSION[$pkg]}"; done
  printf '%s\n' "$toolchain"
  declare -f extract_src cmake_dep run_dep
)

expected_stamp() {
  local dep=$1 hash
  hash=$( { printf '%s\n' "$common_recipe"; declare -f "build_${dep//-/_}"; } | sha256sum)
  printf 'version=%s\nsource=%s\nrecipe=%s\n' "${DEP_VERSION[$dep]}" \
    "${SRC_PKG[$dep]:-${BIN_PKG[$dep]}}" "${hash%% *}"
}

# up_to_date DEP: the stamp matches and every file the last build installed is present.
up_to_date() {
  local dep=$1 stamp=$STAMP_DIR/$1.stamp files=$STAMP_DIR/$1.files f
  [[ -f $stamp && -f $files ]] || return 1
  [[ "$(<"$stamp")" == "$(expected_stamp "$dep")" ]] || return 1
  while IFS= read -r f; do
    [[ -e $PREFIX/$f ]] || return 1
  done < "$files"
}

todo=()
for dep in "${ALL_DEPS[@]}"; do
  if (( force )) || ! up_to_date "$dep"; then
    todo+=("$dep")
  fi
done

if (( ${#todo[@]} == 0 )); then
  say "all ${#ALL_DEPS[@]} dependencies up to date in $PREFIX"
  exit 0
fi

# A dependency being rebuilt has no stamp until it succeeds.
for dep in "${todo[@]}"; do rm -f "$STAMP_DIR/$dep.stamp"; done

# Download the source packages that are needed, in one apt-get call.
fetch=()
for dep in "${todo[@]}"; do
  pkg=${SRC_PKG[$dep]:-}
  [[ -n $pkg ]] || continue
  ver=${SRC_VERSION[$pkg]}
  if [[ ! -f $DL_DIR/${pkg}_${ver#*:}.dsc ]]; then
    rm -f "$DL_DIR/${pkg}_"*            # an older version of that package
  fi
  [[ " ${fetch[*]} " == *" $pkg=$ver "* ]] || fetch+=("$pkg=$ver")
done
if (( ${#fetch[@]} )); then
  apt_opts=(-q --download-only)
  if (( EUID == 0 )); then apt_opts+=(-o APT::Sandbox::User=root); fi
  if ! (cd "$DL_DIR" && apt-get source "${apt_opts[@]}" "${fetch[@]}") > "$LOG_DIR/download.log" 2>&1; then
    tail -n 30 "$LOG_DIR/download.log" >&2
    die "apt-get source failed (log: $LOG_DIR/download.log)"
  fi
fi

declare -A PID_DEP=() STARTED=()
# kill_tree PID: stop a build job and everything it started (children first stopped).
kill_tree() {
  local pid=$1 child
  kill -STOP "$pid" 2>/dev/null || true
  for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do kill_tree "$child"; done
  kill -TERM "$pid" 2>/dev/null || true
  kill -CONT "$pid" 2>/dev/null || true
}
cleanup_jobs() {
  local pid
  for pid in "${!PID_DEP[@]}"; do kill_tree "$pid"; done
}
trap 'cleanup_jobs; exit 130' INT TERM

say "building ${todo[*]} (logs in $LOG_DIR)"
for dep in "${todo[@]}"; do
  ( run_dep "$dep" ) > "$LOG_DIR/$dep.log" 2>&1 < /dev/null &
  PID_DEP[$!]=$dep
  STARTED[$dep]=$SECONDS
done

# merge_dep DEP: replace the dependency's previous files in the prefix by the new ones.
merge_dep() {
  local dep=$1 files=$STAMP_DIR/$1.files stage_prefix=$STAGE_ROOT/$1$PREFIX f
  if [[ -f $files ]]; then
    while IFS= read -r f; do rm -f -- "$PREFIX/$f"; done < "$files"
    find "$PREFIX" -mindepth 1 -depth -type d -empty -delete
  fi
  (cd "$stage_prefix" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort) > "$files.new"
  cp -a "$stage_prefix/." "$PREFIX/"
  mv -f "$files.new" "$files"
  expected_stamp "$dep" > "$STAMP_DIR/$dep.stamp"
  rm -rf "${BUILD_ROOT:?}/$dep" "${STAGE_ROOT:?}/$dep"
}

failed=()
while (( ${#PID_DEP[@]} )); do
  status=0
  wait -n -p done_pid "${!PID_DEP[@]}" || status=$?
  dep=${PID_DEP[$done_pid]}
  unset "PID_DEP[$done_pid]"
  secs=$(( SECONDS - STARTED[$dep] ))
  if (( status == 0 )); then
    merge_dep "$dep"
    say "$dep ${DEP_VERSION[$dep]} built in ${secs}s"
  else
    failed+=("$dep")
    printf 'win64-deps: %s FAILED after %ss (exit %s); last lines of %s:\n' \
      "$dep" "$secs" "$status" "$LOG_DIR/$dep.log" >&2
    tail -n 40 "$LOG_DIR/$dep.log" | sed 's/^/    /' >&2
  fi
done
trap - INT TERM

if (( ${#failed[@]} )); then
  die "failed: ${failed[*]} (run the script again to retry them)"
fi
say "done in ${SECONDS}s; prefix: $PREFIX"
