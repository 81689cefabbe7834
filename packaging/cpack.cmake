# Packages made with CPack: a Debian package and a .tar.gz on Linux, a zip
# from the Windows build.  The presets "package" and "package-win32" make
# them (cmake --workflow --preset package).
set(CPACK_PACKAGE_NAME furioff)
set(CPACK_PACKAGE_VENDOR "the furioff authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "furioff writes a Japanese plain text in the Aozora Bunko convention, encoded
in Shift_JIS, to standard output without its ruby-base markers, its readings
and its annotations. It never converts the encoding, keeps every other byte,
and writes CR LF line ends. furioff-plain writes such texts as plain UTF-8,
every note gone and character references resolved, over whole folders.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_SOURCE_IGNORE_FILES "/build/;/bench/out/;/\\\\.git/")

if(WIN32)
  # The linker strips the program already: strip would stamp it with the time.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the furioff authors <authors@furioff.invalid>")
  set(CPACK_DEBIAN_PACKAGE_SECTION text)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # Depends: from the libraries the program is linked against (dpkg-shlibdeps),
  # and libarchive, which furioff-plain loads only when it meets an archive
  # (src/archive/libarchive_zip.cpp), so that dpkg-shlibdeps cannot see it.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  if(FURIOFF_ZIP_READS STREQUAL "libarchive")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libarchive13 (>= 3.3)")
  endif()
endif()

include(CPack)
