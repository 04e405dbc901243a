# Packages: Debian packages on Linux (cpack -G DEB), a zip on Windows (cpack -G ZIP). The install
# rules say which component each file belongs to: runtime (the shared libraries), development
# (headers, link-time files, CMake and pkg-config files) and command (`penhold`, its man page and
# completion, the lnav format, the licence).
include_guard(GLOBAL)
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME penhold)
# The project's own address (.invalid: no mail is ever delivered there, nor to anyone else).
set(PENHOLD_MAINTAINER "Penhold maintainers <maintainers@penhold.invalid>")
set(CPACK_PACKAGE_VENDOR "The Penhold authors")
set(CPACK_PACKAGE_CONTACT "${PENHOLD_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Named, shared C++17 loggers writing one flushed UTF-8 line per message")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
    # One zip of the whole install tree, DLLs and command stripped with their debug information in
    # files beside them, pkg-config files that follow the tree wherever it is unpacked.
    set(CPACK_GENERATOR ZIP)
    set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
    set(CPACK_PACKAGE_FILE_NAME penhold-${PROJECT_VERSION}-win32)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
    set(PENHOLD_OBJCOPY ${CMAKE_OBJCOPY})
    configure_file(${PROJECT_SOURCE_DIR}/cmake/PrepareZip.cmake.in
        ${PROJECT_BINARY_DIR}/PrepareZip.cmake @ONLY)
    set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/PrepareZip.cmake)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL runtime development command)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PENHOLD_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_STRIP_FILES ON)
    # Packaged for /usr whatever prefix the build was configured with; the libraries' shlibs file
    # and an ldconfig trigger come with the runtime package.
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
    # The system libraries each binary needs, as dpkg-shlibdeps finds them; the package's own
    # libraries are named below, at this exact version.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(_penhold_deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

    set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libpenhold${PENHOLD_SOVERSION})
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
    # CPack puts the package summary above each of these as the synopsis line; lines stay short
    # for the package managers' displays.
    string(CONCAT CPACK_DEBIAN_RUNTIME_DESCRIPTION
        "The shared libraries: libPenhold.so, whose loggers write each message as\n"
        "one flushed UTF-8 line of a log file rotated at 10 MiB, and\n"
        "libpenhold_c.so, its C interface.")
    # The libraries are in the loader's folder: its cache is rebuilt through libc's ldconfig
    # trigger, as Debian's policy asks.
    file(WRITE ${PROJECT_BINARY_DIR}/debian/runtime/triggers "activate-noawait ldconfig\n")
    # The symbols file: the release each symbol first shipped in, so a host's package depends on
    # the oldest runtime that has every symbol it uses; the native tests check it against the
    # libraries.
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/runtime/triggers
        ${PROJECT_SOURCE_DIR}/packaging/debian/symbols)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libpenhold-dev)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
        "libpenhold${PENHOLD_SOVERSION} (= ${_penhold_deb_version})")
    string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
        "The development files: the headers <penhold/Penhold.h>,\n"
        "<penhold/penhold_c.h> and <penhold/Version.h>, the link-time libraries,\n"
        "the CMake package Penhold and the pkg-config files penhold and\n"
        "penhold_c.")
    set(CPACK_DEBIAN_COMMAND_PACKAGE_NAME penhold)
    set(CPACK_DEBIAN_COMMAND_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_COMMAND_PACKAGE_DEPENDS
        "libpenhold${PENHOLD_SOVERSION} (= ${_penhold_deb_version})")
    string(CONCAT CPACK_DEBIAN_COMMAND_DESCRIPTION
        "The penhold command, a shell's logger: each argument or line of standard\n"
        "input becomes one line of a Penhold log file. With its man page, bash\n"
        "completion and a format file for lnav.")
    # Each package's Debian changelog, /usr/share/doc/<package>/changelog.Debian.gz, one entry for
    # this version; dated by SOURCE_DATE_EPOCH when set, so that a rebuild makes the same file.
    string(TIMESTAMP _penhold_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    foreach(_penhold_component_package runtime:${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME}
                                       development:${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME}
                                       command:${CPACK_DEBIAN_COMMAND_PACKAGE_NAME})
        string(REPLACE ":" ";" _penhold_component_package ${_penhold_component_package})
        list(GET _penhold_component_package 0 _penhold_component)
        list(GET _penhold_component_package 1 _penhold_package)
        set(_penhold_changelog ${PROJECT_BINARY_DIR}/debian/${_penhold_package}/changelog.Debian)
        file(WRITE ${_penhold_changelog}
            "${_penhold_package} (${_penhold_deb_version}) unstable; urgency=medium\n\n"
            "  * Penhold ${PROJECT_VERSION}; CHANGELOG.md of the sources lists its changes.\n\n"
            " -- ${PENHOLD_MAINTAINER}  ${_penhold_changelog_date}\n")
        execute_process(COMMAND gzip -9nf ${_penhold_changelog} RESULT_VARIABLE _penhold_gzip)
        if(NOT _penhold_gzip EQUAL 0)
            message(FATAL_ERROR "gzip could not compress ${_penhold_changelog}")
        endif()
        install(FILES ${_penhold_changelog}.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_penhold_package}
            COMPONENT ${_penhold_component} EXCLUDE_FROM_ALL)
    endforeach()

    # dpkg-shlibdeps finds the package's own libraries in the staging tree of the runtime package.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
        ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/Linux/DEB/${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-Linux/runtime${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
endif()

include(CPack)
cpack_add_component(runtime DISPLAY_NAME "Libraries")
cpack_add_component(development DISPLAY_NAME "Development files" DEPENDS runtime)
cpack_add_component(command DISPLAY_NAME "The penhold command" DEPENDS runtime)
