#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent and quiet when
# everything is already there; runs `apt-get update` only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache git mold
  # libraries of the core library
  nlohmann-json3-dev libyaml-cpp-dev libyaml-dev libcurl4-openssl-dev libcpp-httplib-dev libssl-dev
  libre2-dev libpcre2-dev libzip-dev libidn2-dev libpsl-dev publicsuffix libfmt-dev libmaxminddb-dev libsimdjson-dev
  # QR codes: ZXing-C++ reads and writes them, stb_image decodes pictures without the window
  libzxing-dev libstb-dev libwebp-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # tools the tests drive; gdb and perf show where a busy or stuck window's GUI thread is
  curl procps locales iproute2 gdb linux-perf
  # the ping program a node's ping is sent by (it carries its own right to send ICMP)
  iputils-ping
  # QR codes drawn and read by independent tools
  qrencode zbar-tools
  # node tests: a local DNS server, MaxMind DB fixtures and their reference reader
  dnsmasq-base libmaxmind-db-writer-perl mmdb-bin openssl
  # gateway mode: real DHCP clients that take leases from our server, and a competing server
  udhcpc isc-dhcp-client sudo
  # developer tools whose own commands read back what the developer tools setup writes, the
  # other proxies and servers its checks run against (gccgo-go: the smallest package with a
  # real `go` command; cargo brings rustc's standard library, the largest of these)
  python3-pip gccgo-go cargo openssh-client openssh-server netcat-openbsd zsh tinyproxy-bin microsocks
  # the window: Qt 6 Widgets/Gui/Svg/DBus, fonts for every language it speaks, and the X
  # server, key sender and session bus its end-to-end test drives
  qt6-base-dev qt6-svg-dev libgl-dev libxcb1-dev fonts-noto-core fonts-noto-cjk fonts-dejavu-core
  xvfb xauth xdotool x11-apps x11-utils dbus dbus-daemon
  # the window read through the accessibility bus, as a screen reader reads it: the bus and its
  # registry, and the AT-SPI bindings of Debian's python3 that the test drives it with
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  # desktop proxy settings (GNOME's gsettings on a private session bus with dconf, KDE's
  # kwriteconfig5/kreadconfig5) and the TUN core copy's file capabilities
  dbus libglib2.0-bin gsettings-desktop-schemas dconf-gsettings-backend dconf-service
  libkf5config-bin libcap2-bin
  # backups: the WebDAV listing's XML reader; rclone's WebDAV server and the desktop's secret
  # store (gnome-keyring, read and written through secret-tool) for the sync tests; a second
  # multicast DNS implementation (python3-zeroconf) that nearby discovery is checked against
  libexpat1-dev rclone gnome-keyring libsecret-tools python3-zeroconf
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Node.js and the reference MCP SDK for the agents' end-to-end test (tests/e2e/mcp_client).
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "install-deps: installing nodejs npm"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
mcp_client="$(cd "$(dirname "$0")/.." && pwd)/tests/e2e/mcp_client"
if [ ! -f "$mcp_client/node_modules/.package-lock.json" ] ||
   [ "$mcp_client/package-lock.json" -nt "$mcp_client/node_modules/.package-lock.json" ]; then
  echo "install-deps: installing the MCP client's packages"
  if ! (cd "$mcp_client" && npm ci --no-audit --no-fund --loglevel=error >/dev/null); then
    # On CI the MCP client test must run: a failed install fails here, where the cause shows.
    if [ "${CI:-}" = "true" ]; then
      echo "install-deps: npm ci failed in tests/e2e/mcp_client" >&2
      exit 1
    fi
    echo "install-deps: npm ci failed in tests/e2e/mcp_client; the MCP client test will be skipped" >&2
  fi
fi

# ajv, the independent JSON Schema validator the skin gallery's own validator is compared with
# (tests/skingallery/ajv).
ajv="$(cd "$(dirname "$0")/.." && pwd)/tests/skingallery/ajv"
if [ ! -f "$ajv/node_modules/.package-lock.json" ] ||
   [ "$ajv/package-lock.json" -nt "$ajv/node_modules/.package-lock.json" ]; then
  echo "install-deps: installing the skin schema test's packages"
  if ! (cd "$ajv" && npm ci --no-audit --no-fund --loglevel=error >/dev/null); then
    if [ "${CI:-}" = "true" ]; then
      echo "install-deps: npm ci failed in tests/skingallery/ajv" >&2
      exit 1
    fi
    echo "install-deps: npm ci failed in tests/skingallery/ajv; the schema comparison test will be skipped" >&2
  fi
fi

# The free faces the window registers (Jost, IBM Plex Mono) with their licences.
fonts="$(cd "$(dirname "$0")/.." && pwd)/assets/fonts"
if [ ! -f "$fonts/node_modules/.package-lock.json" ] ||
   [ "$fonts/package-lock.json" -nt "$fonts/node_modules/.package-lock.json" ]; then
  echo "install-deps: installing the window's fonts"
  if ! (cd "$fonts" && npm ci --no-audit --no-fund --loglevel=error >/dev/null); then
    echo "install-deps: npm ci failed in assets/fonts; the window falls back to the system's faces" >&2
  fi
fi
