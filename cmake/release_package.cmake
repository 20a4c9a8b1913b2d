# The release artefact: `cmake --install` and the packages (a .deb and a .tar.gz) hold setupkit, both
# setup programs, the manual page, the bash completion, the package's README and its copyright
# file, in Debian's layout:
#   bin/setupkit
#   lib/setupkit/setup-i686.exe, setup-x86-64.exe   (setupkit finds them from its own path)
#   share/man/man1/setupkit.1.gz
#   share/bash-completion/completions/setupkit
#   share/doc/setupkit/README.md, copyright   (docs/package/: written for whoever has the package)
# under /usr for the .deb, under setupkit-VERSION-Linux/ in the tarball.
#
# The manual page and the completion are written by the setupkit just built, from the tables behind
# its --help texts, so the three cannot drift apart. With SETUPKIT_STUBS the setup programs are
# cross-built here, in this tree's stubs/win32 and stubs/win64, from the same sources; the package
# preset (`cmake --workflow --preset package`, or tools/package.sh) turns it on.

set(DOCS_DIR ${CMAKE_BINARY_DIR}/docs)
add_custom_command(
  OUTPUT ${DOCS_DIR}/setupkit.1 ${DOCS_DIR}/setupkit.1.gz ${DOCS_DIR}/setupkit.bash
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DOCS_DIR}
  COMMAND setupkit --manual-page > ${DOCS_DIR}/setupkit.1
  COMMAND gzip -9 -n -c ${DOCS_DIR}/setupkit.1 > ${DOCS_DIR}/setupkit.1.gz
  COMMAND setupkit --bash-completion > ${DOCS_DIR}/setupkit.bash
  DEPENDS setupkit
  COMMENT "Writing the manual page and the bash completion")
add_custom_target(setupkit_documents ALL DEPENDS ${DOCS_DIR}/setupkit.1.gz ${DOCS_DIR}/setupkit.bash)

install(TARGETS setupkit RUNTIME DESTINATION bin)
install(FILES ${DOCS_DIR}/setupkit.1.gz DESTINATION share/man/man1)
install(FILES ${DOCS_DIR}/setupkit.bash DESTINATION share/bash-completion/completions RENAME setupkit)
install(FILES ${CMAKE_SOURCE_DIR}/docs/package/README.md ${CMAKE_SOURCE_DIR}/docs/package/copyright
        DESTINATION share/doc/setupkit)

if(SETUPKIT_STUBS)
  include(ExternalProject)
  # name, toolchain, installed name: as tools/setupkit_stubs.h expects them.
  foreach(stub "win32;i686;setup-i686.exe" "win64;x86_64;setup-x86-64.exe")
    list(GET stub 0 folder)
    list(GET stub 1 processor)
    list(GET stub 2 installed)
    ExternalProject_Add(setup_stub_${folder}
      SOURCE_DIR ${CMAKE_SOURCE_DIR}
      BINARY_DIR ${CMAKE_BINARY_DIR}/stubs/${folder}
      CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/toolchain-mingw-${processor}.cmake
                 -DCMAKE_BUILD_TYPE=Release -DSETUPKIT_TESTS=OFF
                 -DARCHIVE_PASSWORD=${ARCHIVE_PASSWORD}
      BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target setup_stub
      BUILD_ALWAYS ON
      INSTALL_COMMAND ""
      STEP_TARGETS build)
    add_dependencies(setupkit_documents setup_stub_${folder})
    install(FILES ${CMAKE_BINARY_DIR}/stubs/${folder}/setup_stub.exe DESTINATION lib/setupkit
            RENAME ${installed})
  endforeach()
endif()

set(CPACK_PACKAGE_NAME setupkit)
set(CPACK_PACKAGE_VENDOR "Kavrin")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes the Morvane setup from a product folder")
# The long description as Debian shows it: lines of at most 79 columns, each given a leading blank
# by CPack; an empty line becomes a paragraph break.
set(CPACK_PACKAGE_DESCRIPTION [=[
setupkit packs a product folder into the compressed payload that the setup of
Morvane, a file manager for Windows, carries, and puts the setup program in
front of it, so that one command makes Setup.exe. Both setup programs come
with it: for 32-bit Windows, the one to ship, and for 64-bit Windows.

It also lists, tests and extracts setups and bare payloads, with the very
extraction the setup runs, and refuses every file name that Windows could not
create before it writes anything.]=])
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER
    "Morvane setup toolkit maintainers <maintainers@users.noreply.c-seed-cf7f6704.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "man-db, bash-completion")
include(CPack)
