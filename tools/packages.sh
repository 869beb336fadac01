#!/bin/bash
# Installs the Debian packages Lanternwick builds, runs and tests with; only what is missing.
set -euo pipefail

LW_PACKAGES=(
  g++ cmake ninja-build pkgconf
  qt6-base-dev zlib1g-dev libdeflate-dev libssl-dev librnp-dev libcurl4-openssl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
  clang libclang-rt-14-dev clang-format
  gnupg python3-aiosmtpd python3-pyftpdlib unzip zip
  python3-cryptography
  xvfb xauth fonts-dejavu-core fonts-liberation adwaita-icon-theme
  poppler-utils
  dovecot-pop3d
  tinyproxy-bin
)

missing=()
for p in "${LW_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The POP3 tests start their own dovecot; the package's system service must
# neither run nor start at boot.
if [[ " ${missing[*]:-} " == *" dovecot-pop3d "* ]]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
    $SUDO systemctl disable --now dovecot.service dovecot.socket 2>/dev/null || true
  else
    $SUDO update-rc.d dovecot disable 2>/dev/null || true
    $SUDO service dovecot stop 2>/dev/null || true
  fi
fi
