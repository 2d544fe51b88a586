# The Debian package, `make package`: CPack's DEB generator from the install
# rules, with what Debian wants beside the programs: the copyright file, the
# changelogs compressed, the binaries stripped, the dependencies found by
# dpkg-shlibdeps. Included only in the package's build (HARROWIX_DEB).

set(HARROWIX_DOC share/doc/harrowix)
set(HARROWIX_DEB_DIR ${CMAKE_BINARY_DIR}/deb)

# The copyright file in the machine-readable format, its licence text that
# of LICENSE: each line indented by one space, an empty one as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE harrowix_licence)
string(REGEX REPLACE "\n$" "" harrowix_licence "${harrowix_licence}")
string(REPLACE "\n\n" "\n.\n" harrowix_licence "${harrowix_licence}")
string(REPLACE "\n" "\n " harrowix_licence "${harrowix_licence}")
file(WRITE ${HARROWIX_DEB_DIR}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: harrowix\n"
     "Upstream-Contact: The Harrowix developers <harrowix@example.org>\n"
     "\n"
     "Files: *\n"
     "Copyright: 2026 the Harrowix developers\n"
     "License: Expat\n"
     "Comment: The MIT License, as in the file LICENSE of the source.\n"
     "\n"
     "License: Expat\n"
     " ${harrowix_licence}\n")
harrowix_install_files(${HARROWIX_DOC} ${HARROWIX_DEB_DIR}/copyright)

# The Debian changelog and the program's own (CHANGELOG.md), as Debian names
# and compresses them.
harrowix_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog.Debian ${HARROWIX_DEB_DIR}/changelog.Debian.gz)
harrowix_gzip(${CMAKE_SOURCE_DIR}/CHANGELOG.md ${HARROWIX_DEB_DIR}/changelog.gz)
harrowix_install_files(${HARROWIX_DOC} ${HARROWIX_DEB_DIR}/changelog.Debian.gz
                       ${HARROWIX_DEB_DIR}/changelog.gz)

# What lintian is told to leave unsaid, and why, in the file itself.
configure_file(${CMAKE_SOURCE_DIR}/packaging/lintian-overrides ${HARROWIX_DEB_DIR}/harrowix COPYONLY)
harrowix_install_files(share/lintian/overrides ${HARROWIX_DEB_DIR}/harrowix)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME harrowix)
set(CPACK_PACKAGE_VERSION 2.00)
set(CPACK_PACKAGE_CONTACT "The Harrowix developers <harrowix@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "weeds the inactive users of a Vellomar bulletin board")
set(CPACK_PACKAGE_DESCRIPTION
    "Harrowix deletes the users of a Vellomar board who have not called for a given
number of days, with their mail and short messages, and rebuilds the user
index and count. Every change is journalled first: harrowix-undo puts a run
back, and a run cut short is finished by the next. harrowix-report shows what
a run would do, changing nothing.")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
