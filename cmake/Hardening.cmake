# The hardening flags of a Debian package build, from dpkg-buildflags where
# it is installed, else the same set written out.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(tavrelle_hardening_${kind} ${flags})
  endforeach()
else()
  set(tavrelle_hardening_CPPFLAGS -D_FORTIFY_SOURCE=2)
  set(tavrelle_hardening_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
  set(tavrelle_hardening_LDFLAGS -Wl,-z,relro -Wl,-z,now)
endif()

set(tavrelle_hardening_compile ${tavrelle_hardening_CPPFLAGS} ${tavrelle_hardening_CXXFLAGS})
# The build type owns the optimisation level and the debugging information.
list(FILTER tavrelle_hardening_compile EXCLUDE REGEX "^-(O.*|g[0-9]*)$")
foreach(flag IN LISTS tavrelle_hardening_compile)
  if(flag MATCHES "^-D_FORTIFY_SOURCE")
    # Fortified calls need the optimiser; an unoptimised build warns instead.
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${flag}>")
  else()
    add_compile_options(${flag})
  endif()
endforeach()
add_link_options(${tavrelle_hardening_LDFLAGS})
message(STATUS "Hardening: ${tavrelle_hardening_compile} ${tavrelle_hardening_LDFLAGS}")
