#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and cross-compile.
# Safe to run again: apt only does work when something is missing.
set -euo pipefail

PACKAGES=(
  # native build
  build-essential cmake ninja-build pkg-config git ccache
  clang-14 libclang-rt-14-dev clang-format-14 llvm-14
  libsqlite3-dev sqlite3 libcurl4-openssl-dev libssl-dev openssl
  nlohmann-json3-dev libre2-dev libabsl-dev libutf8proc-dev
  libturbojpeg0-dev libjpeg62-turbo-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  tzdata ca-certificates libc-bin
  # test peers
  tinyproxy-bin valgrind python3
  # Windows cross build and its dependencies from source packages
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-tools mingw-w64-x86-64-dev nasm dpkg-dev tcl unicode-data python3-six perl
  # running Windows tests
  wine wine64 libgnutls30 fonts-wine fonts-liberation xvfb xauth xdotool imagemagick
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Source packages for the Windows dependencies need deb-src lines; the image ships none.
src_list=/etc/apt/sources.list.d/zelvo-deb-src.sources
need_update=0
if [ ! -f "$src_list" ]; then
  cat > "$src_list" <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_update = 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
fi
