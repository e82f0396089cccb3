# What `cmake --install` lays out: the build tree's program folder (build/bin) as it is, in the private
# library folder QZ_INSTALL_PKGLIBDIR (RPATH $ORIGIN there as here, so each finds the others beside it),
# and a launcher per program a user starts in the usual bin folder. One list, so what ships is seen at a
# glance; tests and benchmarks have no rules and never ship.

set(QZ_INSTALLED_PROGRAMS QzPhoneManager 6183Installer DriverHelm DrvPlantX86 DrvPlantX64 PlantLauncher
  QzInstaller)
set(QZ_INSTALLED_LIBRARIES PackSmith VqDownloader AdbRelay HandsetUnit)

install(TARGETS ${QZ_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${QZ_INSTALL_PKGLIBDIR})
# Shared libraries loaded through RPATH only: no namelink split, no headers, no export set.
install(TARGETS ${QZ_INSTALLED_LIBRARIES} LIBRARY DESTINATION ${QZ_INSTALL_PKGLIBDIR})

# The sibling files: the skins the phone manager offers (the package-type pictures in Icon/ are
# installed by data/, which makes them).
install(DIRECTORY ${QZ_OUTPUT_DIR}/Skins DESTINATION ${QZ_INSTALL_PKGLIBDIR})

# qz_install_symlink(target link): a symbolic link made at install time under DESTDIR and the prefix,
# recorded in the install manifest like any installed file.
function(qz_install_symlink target link)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${link}\")
    get_filename_component(folder \"\${link}\" DIRECTORY)
    file(MAKE_DIRECTORY \"\${folder}\")
    message(STATUS \"Installing: \${link} -> ${target}\")
    file(CREATE_LINK \"${target}\" \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")
  ")
endfunction()

# libPackSmith.so runs the aapt beside it: the installed copy links the system's, found at configure time.
qz_install_symlink(${QZ_AAPT} ${QZ_INSTALL_PKGLIBDIR}/aapt)

# Launchers: relative links, so they hold under any prefix and DESTDIR. A program started through one
# still sees the library folder as its own (Qt reads /proc/self/exe), where its sibling files lie.
file(RELATIVE_PATH QZ_BIN_TO_PKGLIB /${CMAKE_INSTALL_BINDIR} /${QZ_INSTALL_PKGLIBDIR})
foreach(pair IN ITEMS "qz6183-phonemanager:QzPhoneManager" "qz6183-installer:6183Installer"
                      "qz6183-driverhelm:DriverHelm")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 launcher)
  list(GET pair 1 program)
  qz_install_symlink(${QZ_BIN_TO_PKGLIB}/${program} ${CMAKE_INSTALL_BINDIR}/${launcher})
endforeach()
