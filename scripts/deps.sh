# Sourced by run.sh and test.sh: installs what is missing, quietly, with apt-get.

# Packages the program needs to build and run.
TIVANO_BUILD_PACKAGES=(g++ cmake make pkg-config unixodbc unixodbc-dev libsqliteodbc tdsodbc
                       qt6-base-dev qt6-svg-dev libgl-dev libxcb1-dev fonts-dejavu-core locales
                       sqlite3)
# Packages that building the Debian package needs, and no others: what
# the README's "apt-get build-dep ." installs, build-essential and
# debian/control's Build-Depends (the package test compares them).
TIVANO_PACKAGE_BUILD_PACKAGES=(build-essential debhelper cmake libgl-dev libxcb1-dev pkg-config
                               qt6-base-dev qt6-svg-dev unixodbc-dev)
# Packages the fuzzing needs (clang with libFuzzer and the sanitizers).
TIVANO_FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# Packages the measuring (bench/run.sh, bench/latency.sh) needs beside the build's.
TIVANO_BENCH_PACKAGES=(postgresql odbc-postgresql procps iproute2 xvfb xauth openbox trayer x11-utils
                       xdotool xfce4-panel xfconf dunst dbus-daemon dbus-bin)
# Packages only the tests need.
TIVANO_TEST_PACKAGES=(libgtest-dev postgresql odbc-postgresql procps xvfb xauth openbox trayer
                      xdotool x11-utils x11-xserver-utils "${TIVANO_FUZZ_PACKAGES[@]}"
                      # a StatusNotifierItem host, a notification server, a bus
                      xfce4-panel xfconf dunst dbus dbus-daemon dbus-bin libglib2.0-bin
                      # GNOME Shell with its StatusNotifierItem host
                      gnome-shell gnome-shell-extension-appindicator gjs
                      # a Wayland session: sway with XWayland, and its screenshots; the
                      # program on Wayland itself, waybar's tray, the tests' Wayland client
                      sway xwayland grim qt6-wayland waybar python3
                      # the e2e tests under load
                      stress-ng
                      # the soak's simulated days
                      faketime
                      # the install tree and the Debian package
                      "${TIVANO_PACKAGE_BUILD_PACKAGES[@]}" binutils file desktop-file-utils man-db
                      groff-base systemd lintian appstream strace)

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

ensure_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq >/dev/null
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# The locales the tests pin (and pt_PT, the locale the program is made for).
ensure_locales() {
    local wanted=(pt_PT.UTF-8 en_US.UTF-8) l changed=0
    for l in "${wanted[@]}"; do
        if ! locale -a 2>/dev/null | grep -qix "$(echo "$l" | sed 's/UTF-8/utf8/')"; then
            as_root sed -i "s/^# *\($l UTF-8\)/\1/" /etc/locale.gen
            grep -q "^$l UTF-8" /etc/locale.gen || echo "$l UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
            changed=1
        fi
    done
    [ $changed = 1 ] && as_root locale-gen >/dev/null
    return 0
}
