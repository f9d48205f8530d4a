# What `cmake --install` puts where, and the Debian package CPack builds of it.
include(GNUInstallDirs)

install(TARGETS tavrelle-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tavrelle)
  install(TARGETS tavrelle RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A helper the windowed program starts, not a command of its own.
  install(TARGETS tavrelle-help RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tavrelle)
endif()

# CMake's stripping (CPack's CPACK_STRIP_FILES) leaves the compiler's
# .comment and .note sections; Debian's packages drop them, as dh_strip does.
set(tavrelle_programs ${CMAKE_INSTALL_BINDIR}/tavrelle-cli)
if(TARGET tavrelle)
  list(APPEND tavrelle_programs ${CMAKE_INSTALL_BINDIR}/tavrelle ${CMAKE_INSTALL_LIBEXECDIR}/tavrelle/tavrelle-help)
endif()
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${tavrelle_programs})
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${program}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

# Completion of the tool's options, values and file names in bash, where
# bash-completion loads it when tavrelle-cli is first completed.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tavrelle-cli.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tavrelle-cli)

# The windowed program finds its resources in ../share/tavrelle beside it.
set(tavrelle_res ${PROJECT_SOURCE_DIR}/res)
foreach(resource tavrelle.rc ResourceIds.h TAVROICON.xpm TAVRO2.HLP)
  if(EXISTS ${tavrelle_res}/${resource})
    install(FILES ${tavrelle_res}/${resource} DESTINATION ${CMAKE_INSTALL_DATADIR}/tavrelle)
  endif()
endforeach()
if(EXISTS ${tavrelle_res}/TAVROICON.xpm)
  install(FILES ${tavrelle_res}/TAVROICON.xpm DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps RENAME tavrelle.xpm)
endif()
# The desktop's side of the windowed program, when it is built.
if(TARGET tavrelle)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/tavrelle.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The icon in the desktop's theme, rendered from the SVG by res/icons/make-pngs.sh.
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${tavrelle_res}/icons/tavrelle-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME tavrelle.png)
  endforeach()
  install(FILES ${tavrelle_res}/icons/tavrelle.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # What lintian cannot see for itself, each with its reason.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tavrelle)
  # What software centres show of the program.
  set(tavrelle_metainfo org.example.tavrelle.metainfo.xml)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${tavrelle_metainfo}.in ${PROJECT_BINARY_DIR}/packaging/${tavrelle_metainfo} @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/${tavrelle_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# Manual pages, given the version in the build tree and compressed as Debian
# ships them.
find_program(GZIP gzip REQUIRED)
set(tavrelle_man_pages)
foreach(page tavrelle-cli.1 tavrelle.1)
  set(versioned ${PROJECT_BINARY_DIR}/man/${page})
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.in ${versioned} @ONLY)
  set(compressed ${versioned}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${GZIP} -9nc ${versioned} > ${compressed}
    DEPENDS ${versioned})
  list(APPEND tavrelle_man_pages ${compressed})
endforeach()
add_custom_target(tavrelle_man_pages ALL DEPENDS ${tavrelle_man_pages})
# A page for each program installed, and none for one that is not.
if(NOT TARGET tavrelle)
  list(FILTER tavrelle_man_pages EXCLUDE REGEX "/tavrelle\\.1\\.gz$")
endif()
install(FILES ${tavrelle_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The licence and the history where Debian keeps them.
set(tavrelle_doc ${CMAKE_INSTALL_DATADIR}/doc/tavrelle)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${tavrelle_doc})
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${GZIP} -9nc ${PROJECT_BINARY_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog)
add_custom_target(tavrelle_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${tavrelle_doc})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrelle)
set(CPACK_PACKAGE_VENDOR "Tavrelle")
set(CPACK_PACKAGE_CONTACT "Tavrelle developers <tavrelle@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "nine-band graphic equalizer for PCM WAVE files")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Applies a nine-band graphic equalizer (31 Hz to 8 kHz, +12 to -12 dB) to\n8- to 32-bit PCM WAVE files through a 64-tap linear-phase FIR filter:\na windowed program (tavrelle) and a command-line tool (tavrelle-cli)\nwith batch runs, presets and response plots.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs load libsndfile and FFTW when a run first needs them, so the
# scan of their links does not see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsndfile1 (>= 1.1), libfftw3-double3")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
