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
  # The programs, and the library as a MinGW user links it: furioff.dll, its
  # import library, the static library, the header, the CMake package.
  set(CPACK_COMPONENTS_ALL Unspecified libfurioff furioff-dev)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_ARCHIVE_FILE_NAME "furioff-${PROJECT_VERSION}-win32")
else()
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the furioff authors <authors@furioff.invalid>")
  set(CPACK_DEBIAN_PACKAGE_SECTION text)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # Depends: from the libraries the program is linked against (dpkg-shlibdeps),
  # and libarchive, which furioff-plain loads only when it meets an archive
  # it does not read itself (src/archive/libarchive_zip.cpp), so that
  # dpkg-shlibdeps cannot see it.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  if(FURIOFF_ZIP_READS STREQUAL "libarchive")
    set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_DEPENDS "libarchive13 (>= 3.3)")
  endif()
  # Three packages, the Debian way: the commands (furioff, as before), the
  # shared library (libfurioff1) and what building against it needs
  # (libfurioff-dev).  The library's shlibs file and an ldconfig trigger
  # are written here: the ldconfig calls CPack would put in maintainer
  # scripts are what lintian flags.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Unspecified libfurioff furioff-dev)
  if(TARGET furioff_python)
    # The Python module, for Debian's python3 (3.11 and later: one module
    # on the stable ABI, and beside it one for the Python it was built
    # with, which that Python takes first), the core inside each.
    list(APPEND CPACK_COMPONENTS_ALL python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-furioff)
    set(CPACK_DEBIAN_PYTHON_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= 3.11)")
    set(CPACK_DEBIAN_PYTHON_DESCRIPTION
        "The Python module furioff: furioff's exact filter and furioff-plain's
plain UTF-8 converter and records in Python, over buffers without a copy and
without the GIL, over files, folders and ZIP archives.")
  endif()
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME furioff)
  set(CPACK_DEBIAN_UNSPECIFIED_FILE_NAME DEB-DEFAULT)
  set(lib_package libfurioff${FURIOFF_LIBRARY_SOVERSION})
  set(CPACK_DEBIAN_LIBFURIOFF_PACKAGE_NAME ${lib_package})
  set(CPACK_DEBIAN_LIBFURIOFF_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_LIBFURIOFF_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_LIBFURIOFF_DESCRIPTION
      "The shared library, libfurioff.so.1: furioff's exact Shift_JIS filter and
furioff-plain's plain UTF-8 converter for programs that link them, with the
commands' bytes, one call over a buffer or a context fed in chunks.")
  set(packaging_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
  # The shlibs file names a version of the package, which dpkg compares:
  # the package that first carries the library's interface as it is now
  # (library 1.1, with FURIOFF_RUBY_SPANS) is this one.
  file(WRITE ${packaging_dir}/shlibs
       "libfurioff ${FURIOFF_LIBRARY_SOVERSION} ${lib_package} (>= ${PROJECT_VERSION})\n")
  file(WRITE ${packaging_dir}/triggers "activate-noawait ldconfig\n")
  file(CHMOD ${packaging_dir}/shlibs ${packaging_dir}/triggers
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  set(CPACK_DEBIAN_LIBFURIOFF_PACKAGE_CONTROL_EXTRA ${packaging_dir}/shlibs ${packaging_dir}/triggers)
  set(CPACK_DEBIAN_FURIOFF-DEV_PACKAGE_NAME libfurioff-dev)
  set(CPACK_DEBIAN_FURIOFF-DEV_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_FURIOFF-DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_FURIOFF-DEV_PACKAGE_DEPENDS "${lib_package} (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_FURIOFF-DEV_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_FURIOFF-DEV_DESCRIPTION
      "The files for building against libfurioff: its header, the static
library, the CMake package, the pkg-config file and the man page.")
  set(CPACK_COMPONENT_UNSPECIFIED_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  # The archive stays one .tar.gz of the programs.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
endif()

include(CPack)
