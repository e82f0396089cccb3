# The Debian package: `cpack -G DEB` in the build folder packs what `cmake --install` lays out, under /usr.
# It packs the build as it is and builds nothing itself (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY, top level):
# build first.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qz6183)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Qz phone suite")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Android phone manager, package installer and driver wizard over adb")
set(CPACK_PACKAGE_DESCRIPTION "A desktop suite for looking after Android phones over adb: the phone manager
(apps, files, ring tones, downloads, a store), the package installer for .apk and .qpk files, and the
driver wizard, which installs udev rules for phones that Debian's rules do not cover.")
set(CPACK_PACKAGE_CONTACT "Qz phone suite maintainers <maintainers@users.noreply.c-seed-2aabde03.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The debugging information stays in the build; the package gets stripped programs and libraries.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE QZ_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE arch_failed)
if(arch_failed OR NOT QZ_DEB_ARCH)
  message(FATAL_ERROR "dpkg --print-architecture failed: the Debian package needs dpkg (scripts/install-deps.sh)")
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QZ_DEB_ARCH})

# The shared libraries the programs link come from dpkg-shlibdeps (dpkg-dev); the private ones it finds
# in the package itself, and the web engine's helper process comes with the web engine library's entry.
# The list below is what the programs start, load or read at run time, which no linker entry shows:
#  - adb (the adb server), aapt (the package library's package reader), pkexec (the driver installer);
#  - android-sdk-platform-tools-common: Debian's udev rules for phones, which make most phones usable
#    without the driver wizard;
#  - the Qt translations (qt, qtbase, qtwebengine catalogues in Chinese) and the GStreamer elements behind Qt Multimedia's player (playbin, decoders, audio sinks);
#  - the CJK fonts every Chinese text needs;
#  - the MIME database, the desktop files' MIME cache and the icon theme: their packages' dpkg triggers
#    refresh the caches when this package's files arrive, so it needs no maintainer scripts of its own.
#    (CPack adds postinst and postrm calls of ldconfig for any library below /usr/lib; they are harmless
#    here, where the libraries are private and found through RPATH.)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "adb, aapt, pkexec, android-sdk-platform-tools-common, qt6-translations-l10n, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, fonts-noto-cjk, shared-mime-info, desktop-file-utils, hicolor-icon-theme")
# Opening a folder or a web address from the phone manager goes through xdg-open outside GNOME and KDE.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

include(CPack)
