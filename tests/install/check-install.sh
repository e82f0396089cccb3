#!/usr/bin/env bash
# Checks the installed suite as a user gets it, from a finished build, in scratch folders only (never the
# source tree; the build folder gets only CMake's install manifest).
#   check-install.sh prefix  BUILD CMAKE CPACK   `cmake --install --prefix <scratch>`: layout, RPATH,
#                                                 libraries, a program started through its launcher
#   check-install.sh package BUILD CMAKE CPACK   `cpack -G DEB`: the package's fields and Depends, then the
#                                                 same checks on its files unpacked with `dpkg -x`
#   check-install.sh open    BUILD CMAKE CPACK   opening a .qpk in a fresh home starts the installed
#                                                 installer (desktop entry, MIME package, gio)
# Exit 0 passed, 1 failed (each failed check is printed).
set -uo pipefail

# The files the suite's data parts install, relative to the prefix; a pattern matches one file or more.
# Each must be there; what is there is checked too (validators, magic).
data_files=(
  "share/applications/net.qz6183.PhoneManager.desktop"
  "share/applications/net.qz6183.Installer.desktop"
  "share/applications/net.qz6183.DriverHelm.desktop"
  "share/mime/packages/net.qz6183.qpk.xml"
  "share/metainfo/net.qz6183.PhoneManager.metainfo.xml"
  "share/polkit-1/actions/net.qz6183.drvplant.policy"
  "share/icons/hicolor/scalable/*/net.qz6183.PhoneManager.svg"
  "share/icons/hicolor/scalable/*/net.qz6183.Installer.svg"
  "share/icons/hicolor/scalable/*/net.qz6183.DriverHelm.svg"
  "share/icons/hicolor/scalable/*/net.qz6183.apk.svg"
  "share/icons/hicolor/scalable/*/net.qz6183.qpk.svg"
  "share/icons/hicolor/*x*/*/net.qz6183.PhoneManager.png"
  "share/icons/hicolor/*x*/*/net.qz6183.Installer.png"
  "share/icons/hicolor/*x*/*/net.qz6183.DriverHelm.png"
  "share/icons/hicolor/*x*/*/net.qz6183.apk.png"
  "share/icons/hicolor/*x*/*/net.qz6183.qpk.png"
  "lib/qz6183/Icon/apk.png"
  "lib/qz6183/Icon/qpk.png"
)

# The private library folder holds exactly these (the build tree's bin/ for users).
programs=(QzPhoneManager 6183Installer DriverHelm DrvPlantX86 DrvPlantX64 PlantLauncher QzInstaller)
libraries=(libPackSmith.so libVqDownloader.so libAdbRelay.so libHandsetUnit.so)
siblings=(aapt Skins Icon)
skins=(Skins/Default.vgstyle Skins/Red.vgstyle)
launchers=("qz6183-phonemanager QzPhoneManager" "qz6183-installer 6183Installer" "qz6183-driverhelm DriverHelm")
# Where anything else may go, below the prefix.
shared_places='^share/(applications|icons/hicolor|mime/packages|metainfo|polkit-1/actions)/'
# What the package must name besides what dpkg-shlibdeps finds: programs it starts and files it reads.
required_depends=(adb aapt pkexec android-sdk-platform-tools-common libqt6webenginecore6-bin
  qt6-translations-l10n gstreamer1.0-plugins-base fonts-noto-cjk shared-mime-info)
# Evidence that dpkg-shlibdeps ran: libraries only the linker entries name.
shlibdeps_depends=(libc6 libqt6core6 libqt6widgets6 libqt6webenginecore6 libcurl4 libzip4 libudev1)

mode="${1:?mode: prefix, package or open}"
build="$(cd "${2:?build folder}" && pwd)"
cmake="${3:-cmake}"
cpack="${4:-cpack}"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
note() { echo "-- $*"; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/qz-install.XXXXXX")"
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT

aapt_target="$(sed -n 's/^QZ_AAPT:[A-Z]*=//p' "$build/CMakeCache.txt")"
[ -n "$aapt_target" ] || { echo "no QZ_AAPT in $build/CMakeCache.txt: not a configured build folder" >&2; exit 1; }

# The names of every test and benchmark program the build made: none of them may ship.
test_names="$scratch/test-names"
find "$build/tests" "$build/bench" -type f -perm -u+x -printf '%f\n' 2>/dev/null | sort -u > "$test_names"
[ -s "$test_names" ] || { echo "no test programs under $build/tests: build the tests first" >&2; exit 1; }

is_elf() { [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]; }

# check_files ROOT PREFIX: the installed files below ROOT/PREFIX (PREFIX as the program sees it: ROOT is
# the DESTDIR or the unpacked package's root, empty for a plain --prefix).
check_files() {
  local root="$1" prefix="$2"
  local top="$root$prefix" lib="$root$prefix/lib/qz6183"
  local name entry expected

  for name in "${programs[@]}"; do
    if [ ! -f "$lib/$name" ] || [ ! -x "$lib/$name" ] || ! is_elf "$lib/$name"; then
      fail "program lib/qz6183/$name missing or not an executable ELF file"
    fi
  done
  for name in "${libraries[@]}"; do
    [ -f "$lib/$name" ] && is_elf "$lib/$name" || fail "library lib/qz6183/$name missing"
  done
  for name in "${skins[@]}"; do
    [ -s "$lib/$name" ] || fail "skin lib/qz6183/$name missing or empty"
  done
  if [ ! -L "$lib/aapt" ]; then
    fail "lib/qz6183/aapt is not a symbolic link"
  elif [ "$(readlink "$lib/aapt")" != "$aapt_target" ]; then
    fail "lib/qz6183/aapt points at $(readlink "$lib/aapt"), not at the system's $aapt_target"
  elif [ ! -x "$aapt_target" ]; then
    fail "lib/qz6183/aapt points at $aapt_target, which is not there"
  fi
  # Exactly the contract's entries, nothing the build tree has for tests or for the build only.
  for entry in "$lib"/*; do
    name="$(basename "$entry")"
    case " ${programs[*]} ${libraries[*]} ${siblings[*]} " in
      *" $name "*) ;;
      *) fail "lib/qz6183/$name is not part of the installed suite" ;;
    esac
  done

  for entry in "${launchers[@]}"; do
    set -- $entry
    if [ ! -L "$top/bin/$1" ]; then
      fail "launcher bin/$1 missing or not a symbolic link"
      continue
    fi
    case "$(readlink "$top/bin/$1")" in
      /*) fail "launcher bin/$1 is absolute ($(readlink "$top/bin/$1")): it breaks under DESTDIR or a moved prefix" ;;
    esac
    expected="$(readlink -f "$lib/$2")"
    [ "$(readlink -f "$top/bin/$1")" = "$expected" ] ||
      fail "launcher bin/$1 resolves to $(readlink -f "$top/bin/$1"), not to lib/qz6183/$2"
  done

  # Every file in its place, none of the tests' or benchmarks'.
  while IFS= read -r entry; do
    entry="${entry#"$top"/}"
    case "$entry" in
      lib/qz6183/*) ;;
      bin/qz6183-phonemanager | bin/qz6183-installer | bin/qz6183-driverhelm) ;;
      *) [[ "$entry" =~ $shared_places ]] || fail "$entry is installed outside the suite's places" ;;
    esac
    if grep -qxF "$(basename "$entry")" "$test_names"; then fail "$entry is a test or benchmark program"; fi
  done < <(find "$top" \( -type f -o -type l \) | sort)
  if [ -n "$root" ]; then
    local outside
    outside="$(find "$root" \( -type f -o -type l \) ! -path "$top/*")"
    [ -z "$outside" ] || fail "files outside $prefix: $outside"
  fi

  # RPATH $ORIGIN and nothing else; every library found, ours beside the program, none in the build.
  for name in "${programs[@]}" "${libraries[@]}"; do
    [ -f "$lib/$name" ] || continue
    local paths
    paths="$(readelf -d "$lib/$name" | sed -n 's/.*Library r[a-z]*path: \[\(.*\)\]/\1/p')"
    [ "$paths" = '$ORIGIN' ] || fail "lib/qz6183/$name has RPATH/RUNPATH '$paths', not exactly \$ORIGIN"
    local deps
    deps="$(ldd "$lib/$name" 2>&1)"
    if grep -q 'not found' <<<"$deps"; then fail "lib/qz6183/$name: $(grep 'not found' <<<"$deps" | tr -s ' \t' ' ')"; fi
    if grep -qF "$build" <<<"$deps"; then fail "lib/qz6183/$name loads from the build folder: $(grep -F "$build" <<<"$deps")"; fi
    local own
    for own in "${libraries[@]}"; do
      local where
      where="$(awk -v l="$own" '$1 == l { print $3 }' <<<"$deps")"
      [ -z "$where" ] || [ "$where" = "$lib/$own" ] || fail "lib/qz6183/$name finds $own at $where"
    done
  done

  check_data "$top"
}

# check_data TOP: the data parts' files from the table, and every validator over what is there.
check_data() {
  local top="$1" pattern matches file
  for pattern in "${data_files[@]}"; do
    # shellcheck disable=SC2206  # the pattern is meant to expand here
    matches=($top/$pattern)
    if [ ! -e "${matches[0]}" ]; then
      fail "missing: $pattern"
      continue
    fi
    for file in "${matches[@]}"; do
      case "$file" in
        *.png) [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "${file#"$top"/} is not a PNG image" ;;
        *.svg) grep -q '<svg' "$file" || fail "${file#"$top"/} is not an SVG image" ;;
        *.policy) grep -q 'net.qz6183.drvplant.install' "$file" || fail "${file#"$top"/} lacks the action net.qz6183.drvplant.install" ;;
        */mime/packages/*.xml) grep -q 'application/x-qpk' "$file" || fail "${file#"$top"/} does not declare application/x-qpk" ;;
      esac
    done
  done
  local desktops=("$top"/share/applications/*.desktop) metainfos=("$top"/share/metainfo/*.xml)
  if [ -e "${desktops[0]}" ]; then
    if ! command -v desktop-file-validate >/dev/null; then fail "desktop-file-validate missing (desktop-file-utils)"; else
      for file in "${desktops[@]}"; do
        desktop-file-validate "$file" || fail "desktop-file-validate ${file#"$top"/}"
      done
      note "desktop-file-validate: ${#desktops[@]} desktop entries"
    fi
  fi
  if [ -e "${metainfos[0]}" ]; then
    if ! command -v appstreamcli >/dev/null; then fail "appstreamcli missing (appstream)"; else
      for file in "${metainfos[@]}"; do
        appstreamcli validate --no-net "$file" || fail "appstreamcli validate ${file#"$top"/}"
      done
      note "appstreamcli validate: ${#metainfos[@]} metainfo files"
    fi
  fi
}

# wait_for SECONDS COMMAND...: polls until COMMAND succeeds; fails after SECONDS.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# A fresh home and XDG folders below $scratch/$1, exported.
fresh_home() {
  local home="$scratch/$1"
  mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime" "$home/etc-xdg"
  chmod 700 "$home/runtime"
  export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
  export XDG_RUNTIME_DIR="$home/runtime" XDG_CONFIG_DIRS="$home/etc-xdg"
  export QT_QPA_PLATFORM=offscreen ADB=/bin/false ANDROID_ADB_SERVER_PORT=1
  unset DISPLAY WAYLAND_DISPLAY
}

maps_has() { grep -qF "$2" "/proc/$1/maps" 2>/dev/null; }

# check_start ROOT PREFIX: the installer and the driver wizard, started through their launchers, run from
# the library folder (the program file Qt reads its folder from, the libraries they map); the installer
# registers the library folder as its own.
check_start() {
  local root="$1" prefix="$2"
  local lib="$root$prefix/lib/qz6183"
  fresh_home "home-start"
  local record="$XDG_CONFIG_DIRS/Qz6183/6183Installer.ini"
  record_names_lib() { grep -qxF "Path=$(readlink -f "$lib")/" "$record" 2>/dev/null; }
  local entry
  for entry in "qz6183-installer 6183Installer libPackSmith.so" "qz6183-driverhelm DriverHelm libVqDownloader.so"; do
    set -- $entry
    local out="$scratch/$2.out"
    "$root$prefix/bin/$1" >"$out" 2>&1 &
    local pid=$!
    started+=("$pid")
    if ! wait_for 30 maps_has "$pid" "$lib/$3"; then
      fail "$1 did not map $lib/$3 within 30 s; it printed: $(tail -5 "$out")"
    else
      [ "$(readlink "/proc/$pid/exe")" = "$(readlink -f "$lib/$2")" ] ||
        fail "$1 runs $(readlink "/proc/$pid/exe"), not lib/qz6183/$2"
      grep -F '.so' "/proc/$pid/maps" | grep -qF "$build" && fail "$1 maps a library from the build folder"
      note "$1 runs $(readlink "/proc/$pid/exe") with $3 from the library folder"
    fi
    if [ "$2" = 6183Installer ]; then
      if wait_for 30 record_names_lib; then
        note "the installer registered the library folder as its own"
      else
        fail "the installer's record does not name the library folder: $(cat "$record" 2>&1)"
      fi
    fi
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
}

case "$mode" in
  prefix)
    prefix="$scratch/prefix"
    "$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
      { cat "$scratch/install.log" >&2; fail "cmake --install failed"; exit 1; }
    # The manifest lists what was installed, links included: the same set as the folder.
    diff <(sort "$build/install_manifest.txt") <(find "$prefix" \( -type f -o -type l \) | sort) >&2 ||
      fail "the install manifest and the installed files differ"
    check_files "" "$prefix"
    check_start "" "$prefix"
    # Under DESTDIR the same layout lands below it, with the launchers' links intact.
    DESTDIR="$scratch/destdir" "$cmake" --install "$build" --prefix /opt/qz >"$scratch/destdir.log" 2>&1 ||
      { cat "$scratch/destdir.log" >&2; fail "cmake --install with DESTDIR failed"; exit 1; }
    check_files "$scratch/destdir" /opt/qz
    ;;
  package)
    out="$scratch/pack"
    mkdir -p "$out"
    (cd "$out" && "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$out") >"$scratch/cpack.log" 2>&1 ||
      { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB failed"; exit 1; }
    debs=("$out"/qz6183_*.deb)
    [ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { fail "cpack made no single qz6183_*.deb: ${debs[*]}"; exit 1; }
    deb="${debs[0]}"
    note "package $(basename "$deb"), $(du -h "$deb" | cut -f1)"
    [ "$(dpkg-deb --field "$deb" Package)" = qz6183 ] || fail "package name is not qz6183"
    [ "$(dpkg-deb --field "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture is not dpkg's"
    depends="$(dpkg-deb --field "$deb" Depends)"
    note "Depends: $depends"
    for dep in "${required_depends[@]}" "${shlibdeps_depends[@]}"; do
      grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep"
    done
    # The desktop, MIME and icon caches are refreshed by their packages' dpkg triggers: no maintainer
    # script of ours. CPack's own ldconfig call, for libraries below /usr/lib, is the only one allowed.
    for script in preinst postinst prerm postrm config; do
      dpkg-deb --info "$deb" "$script" >"$scratch/$script" 2>/dev/null || continue
      if grep -vE '^(#!/bin/sh|set -e|if \[ "\$1" = "(configure|remove)" \]; then|[[:space:]]*ldconfig|fi|)$' \
        "$scratch/$script" >&2; then
        fail "the package's $script does more than CPack's ldconfig call"
      fi
    done
    # Root owns every file and no one else may change one: pkexec runs DrvPlantX64 from here as root.
    dpkg-deb -c "$deb" | awk 'substr($1, 1, 1) != "l" && ($2 != "root/root" || substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w") { print }' \
      >"$scratch/bad-owners"
    [ ! -s "$scratch/bad-owners" ] || fail "entries not root/root or writable by group/others: $(cat "$scratch/bad-owners")"
    root="$scratch/root"
    dpkg -x "$deb" "$root" || { fail "dpkg -x failed"; exit 1; }
    check_files "$root" /usr
    check_start "$root" /usr
    ;;
  open)
    root="$scratch/root"
    "$cmake" --install "$build" --prefix "$root/usr" >"$scratch/install.log" 2>&1 ||
      { cat "$scratch/install.log" >&2; fail "cmake --install failed"; exit 1; }
    share="$root/usr/share"
    missing=()
    for file in applications/net.qz6183.Installer.desktop mime/packages/net.qz6183.qpk.xml; do
      [ -f "$share/$file" ] || missing+=("share/$file")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
      fail "cannot open a .qpk: missing ${missing[*]}"
      exit 1
    fi
    for tool in update-mime-database update-desktop-database gio; do
      command -v "$tool" >/dev/null || { fail "$tool missing (scripts/install-deps.sh)"; exit 1; }
    done
    fresh_home "home-open"
    export XDG_DATA_DIRS="$share:/usr/share" PATH="$root/usr/bin:$PATH"
    update-mime-database "$share/mime" || fail "update-mime-database"
    update-desktop-database "$share/applications" || fail "update-desktop-database"
    qpk="$HOME/sample.qpk"
    # An empty zip archive: its end record alone.
    { printf 'PK\005\006'; head -c 18 /dev/zero; } >"$qpk"
    type="$(gio info -a standard::content-type "$qpk" | sed -n 's/.*standard::content-type: //p')"
    [ "$type" = application/x-qpk ] || fail "a .qpk file is $type, not application/x-qpk"
    handler="$(gio mime application/x-qpk 2>&1)"
    grep -q 'net.qz6183.Installer.desktop' <<<"$handler" || fail "gio mime application/x-qpk: $handler"
    gio open "$qpk" >"$scratch/open.log" 2>&1 || fail "gio open: $(cat "$scratch/open.log")"
    installer="$(readlink -f "$root/usr/lib/qz6183/6183Installer")"
    find_installer() {
      local exe
      for exe in /proc/[0-9]*/exe; do
        [ "$(readlink "$exe" 2>/dev/null)" = "$installer" ] || continue
        pid="${exe#/proc/}"
        pid="${pid%/exe}"
        return 0
      done
      return 1
    }
    pid=""
    if wait_for 30 find_installer; then
      started+=("$pid")
      tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF "$qpk" || fail "the installer got $(tr '\0' ' ' <"/proc/$pid/cmdline"), not $qpk"
      note "gio open started $installer (pid $pid) with $qpk"
    else
      fail "gio open $qpk started no $installer within 30 s"
    fi
    ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "passed ($mode)"
