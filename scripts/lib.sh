# Shared by scripts/test and scripts/run: what a machine needs, and the one build both use.
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# TARVEX_BUILD_DIR picks another build tree (scripts/test --sanitize uses build-sanitize/).
BUILD="${TARVEX_BUILD_DIR:-$ROOT/build}"
SANDBOX="$BUILD/sandbox"   # the data root of this build: config, logs and Recipes, never /opt

# Qt Charts' CMake package needs Qt's OpenGL one, which Debian ships apart from qt6-base-dev.
BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config
                qt6-base-dev qt6-serialport-dev qt6-scxml-dev qt6-charts-dev libqt6opengl6-dev qt6-qpa-plugins libgl-dev libsdl2-dev
                libmosquitto-dev fonts-dejavu-core)
RUN_PACKAGES=(xvfb xauth)
# The program tier of the tests drives the real window: a virtual display, the accessibility bus
# in a D-Bus session, the real mouse and keyboard, a window manager's close (X11 from Python) and
# the program's own process (pgrep).
# The plant link's tests run a real MQTT broker (with TLS from a CA they make), and listen to it
# with its own client.
TEST_PACKAGES=("${RUN_PACKAGES[@]}" xdotool x11-utils dbus-daemon at-spi2-core python3-pyatspi python3-xlib procps
               mosquitto mosquitto-clients openssl python3-paho-mqtt python3-jsonschema)

# Installs whatever of the named Debian packages is missing (apt-get update once, first).
ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Extra arguments go to cmake (scripts/test --sanitize adds -DTARVEX_SANITIZE=ON).
configure_build() {
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEX_DATA_ROOT="$SANDBOX" "$@" >/dev/null
}
