# Installation, desktop integration and the Debian package. Included at the end of the
# top-level CMakeLists.txt.

include(GNUInstallDirs)

# ---- Icons: the SVG drawn by hand, PNG sizes rendered from it ----

set(PELMORA_ICON_SVG ${PROJECT_SOURCE_DIR}/data/icons/pelmora.svg)
set(PELMORA_ICON_SIZES 16 22 24 32 48 64 128 256)
find_program(PELMORA_RSVG_CONVERT rsvg-convert)
set(PELMORA_ICON_PNGS)
set(PELMORA_ICON_PNG_SIZES)
if(PELMORA_RSVG_CONVERT)
  set(PELMORA_ICON_PNG_SIZES ${PELMORA_ICON_SIZES})
  foreach(size ${PELMORA_ICON_SIZES})
    set(png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/pelmora.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${PELMORA_RSVG_CONVERT} --width=${size} --height=${size} --format=png
        --output=${png} ${PELMORA_ICON_SVG}
      DEPENDS ${PELMORA_ICON_SVG}
      COMMENT "Rendering the ${size}x${size} application icon" VERBATIM)
    list(APPEND PELMORA_ICON_PNGS ${png})
  endforeach()
else()
  message(WARNING "rsvg-convert (package librsvg2-bin) not found: only the scalable icon is "
    "installed. scripts/setup.sh installs it.")
endif()

# ---- The release: version from project(), date from CHANGELOG.md ----

# CHANGELOG.md's latest release must be this version; its date is the release date that the
# manual pages and the AppStream entry give.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md PELMORA_RELEASE_HEADINGS
  REGEX "^## \\[[0-9][^]]*\\] - [0-9-]+")
list(GET PELMORA_RELEASE_HEADINGS 0 PELMORA_LATEST_RELEASE)
if(NOT PELMORA_LATEST_RELEASE MATCHES "^## \\[${PROJECT_VERSION}\\] - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
  message(FATAL_ERROR "The latest release in CHANGELOG.md (\"${PELMORA_LATEST_RELEASE}\") is not "
    "this version, ${PROJECT_VERSION}: give it a heading \"## [${PROJECT_VERSION}] - YYYY-MM-DD\".")
endif()
set(PELMORA_RELEASE_DATE ${CMAKE_MATCH_1})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

# The package's changelog in Debian's format, made from CHANGELOG.md.
set(PELMORA_MAINTAINER "The Pelmora developers <pelmora@example.invalid>")
set(PELMORA_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${PELMORA_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
  COMMAND sh -c "awk -v package=pelmora -v maintainer=\"$2\" -f \"$0\" \"$1\" | gzip -9n > \"$3\""
    ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.awk ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    ${PELMORA_MAINTAINER} ${PELMORA_CHANGELOG_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.awk
  COMMENT "Writing the Debian changelog from CHANGELOG.md" VERBATIM)

# The software centre entry, with the release's version and date, then the movie formats.
set(PELMORA_METAINFO ${PELMORA_DATA_DIR}/org.example.pelmora.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/data/org.example.pelmora.metainfo.xml.in
  ${PROJECT_BINARY_DIR}/metainfo-of-release.xml.in @ONLY)
pelmora_fill_format_data(${PROJECT_BINARY_DIR}/metainfo-of-release.xml.in ${PELMORA_METAINFO})

# ---- Manual pages, compressed as Debian installs them ----

set(PELMORA_MAN_PAGES pelmora pelmora-cli)
set(PELMORA_MAN_GZ)
foreach(page ${PELMORA_MAN_PAGES})
  # The heading carries the version and the date of the release.
  set(source ${PROJECT_BINARY_DIR}/man/${page}.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.1 ${source} @ONLY)
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  # gzip -n leaves the time stamp out, so that the package builds the same every time.
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${source} ${gz}
    DEPENDS ${source}
    COMMENT "Compressing the manual page ${page}(1)" VERBATIM)
  list(APPEND PELMORA_MAN_GZ ${gz})
endforeach()

add_custom_target(pelmora-desktop-files ALL
  DEPENDS ${PELMORA_ICON_PNGS} ${PELMORA_MAN_GZ} ${PELMORA_CHANGELOG_GZ} ${PELMORA_METAINFO})

# ---- Install rules ----

if(TARGET pelmora)
  install(TARGETS pelmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS pelmora-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The files that list the movie formats are made at build time (data/CMakeLists.txt).
install(FILES ${PELMORA_DATA_DIR}/pelmora.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PELMORA_DATA_DIR}/mime/pelmora.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${PELMORA_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# File managers make movie thumbnails with pelmora-cli through this entry.
install(FILES ${PELMORA_DATA_DIR}/pelmora.thumbnailer
  DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
install(FILES ${PELMORA_ICON_SVG}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(png ${PELMORA_ICON_PNGS})
  get_filename_component(size_dir ${png} DIRECTORY)
  get_filename_component(size ${size_dir} NAME)
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()
install(FILES ${PELMORA_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The web page, when scripts/web.sh has built it (scripts/package.sh does, first): the same
# viewer in one HTML file that a user can open from disk or copy to another machine.
install(FILES ${PROJECT_SOURCE_DIR}/build-web/pelmora.html
  DESTINATION ${CMAKE_INSTALL_DATADIR}/pelmora/web OPTIONAL)
# The licence in Debian's copyright format, the release notes, and the informational lintian
# tags that stay, each with its reason.
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${PELMORA_CHANGELOG_GZ}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pelmora)
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME pelmora)
# Shell completion for pelmora-cli, where each shell looks for it.
set(PELMORA_COMPLETION ${PELMORA_DATA_DIR}/completion)
install(FILES ${PELMORA_COMPLETION}/pelmora-cli.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME pelmora-cli)
install(FILES ${PELMORA_COMPLETION}/_pelmora-cli
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${PELMORA_COMPLETION}/pelmora-cli.fish
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# ---- Tests of the desktop files ----

if(PELMORA_BUILD_TESTS)
  set(PELMORA_PACKAGING_TESTS ${PROJECT_SOURCE_DIR}/tests/packaging)

  # The desktop entry, the MIME definition against its schema, the manual pages, and an
  # installation into a scratch folder holding every file in its place.
  add_test(NAME packaging.desktop_files
    COMMAND bash ${PELMORA_PACKAGING_TESTS}/check_desktop_files.sh ${PROJECT_SOURCE_DIR}
      ${PELMORA_DATA_DIR})
  add_test(NAME packaging.install_tree
    COMMAND bash ${PELMORA_PACKAGING_TESTS}/check_install_tree.sh ${PROJECT_BINARY_DIR}
      $<TARGET_EXISTS:pelmora> ${PELMORA_ICON_PNG_SIZES})
  # The thumbnailer entry's Exec line on the installed files, sandboxed as GNOME runs it.
  add_test(NAME packaging.thumbnailer_sandbox
    COMMAND bash ${PELMORA_PACKAGING_TESTS}/check_thumbnailer_sandbox.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(packaging.install_tree packaging.thumbnailer_sandbox PROPERTIES
    LABELS slow)
  # The software centre entry as appstreamcli reads it, agreeing with the desktop files.
  add_test(NAME packaging.metainfo
    COMMAND bash ${PELMORA_PACKAGING_TESTS}/check_metainfo.sh ${PELMORA_METAINFO}
      ${PELMORA_DATA_DIR} ${PROJECT_VERSION} ${PELMORA_RELEASE_DATE})
  # pelmora-cli's completion in bash (and zsh and fish) offers what pelmora-cli --help lists.
  add_test(NAME packaging.completion
    COMMAND bash ${PELMORA_PACKAGING_TESTS}/check_completion.sh ${PELMORA_DATA_DIR}
      $<TARGET_FILE:pelmora-cli>)
  # The Debian package as a distribution checks it: lintian, its files, one version throughout.
  # Only from a hardened build: a debug or sanitizer build makes no package anyone would ship.
  if(PELMORA_HARDENED)
    add_test(NAME packaging.debian_package
      COMMAND bash ${PELMORA_PACKAGING_TESTS}/check_package.sh ${PROJECT_BINARY_DIR}
        ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
    set_tests_properties(packaging.debian_package PROPERTIES TIMEOUT 600 LABELS slow)
    # The hardening: the stack protector in the programs and the plugin, the control-flow
    # notes in every object of theirs.
    set(PELMORA_HARDENED_BINARIES $<TARGET_FILE:pelmora-cli>)
    foreach(target pelmora gstpelmora)
      if(TARGET ${target})
        list(APPEND PELMORA_HARDENED_BINARIES $<TARGET_FILE:${target}>)
      endif()
    endforeach()
    add_test(NAME packaging.hardening
      COMMAND bash ${PELMORA_PACKAGING_TESTS}/check_hardening.sh ${PROJECT_BINARY_DIR}
        ${PELMORA_HARDENED_BINARIES})
  endif()

  # The MIME definition as a desktop reads it: files named and filled like movies, typed by
  # Qt's MIME database over a database built from our definition alone.
  add_executable(pelmora-mime-tests ${PELMORA_PACKAGING_TESTS}/mime_detection_test.cpp)
  target_link_libraries(pelmora-mime-tests PRIVATE Qt6::Core GTest::gtest GTest::gtest_main)
  target_compile_definitions(pelmora-mime-tests PRIVATE
    PELMORA_MIME_XML="${PELMORA_DATA_DIR}/mime/pelmora.xml")
  gtest_discover_tests(pelmora-mime-tests DISCOVERY_TIMEOUT 60)
endif()

# ---- The Debian package: cpack -G DEB (scripts/package.sh) ----

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Pelmora developers")
set(CPACK_PACKAGE_CONTACT ${PELMORA_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for VDT, SVD and XVD frame-sequence movies")
# The lines below the summary; cpack indents them and marks the empty line as Debian wants.
set(CPACK_PACKAGE_DESCRIPTION
  "Pelmora opens movies of 16-bit pictures in the VDT, SVD and XVD formats, shows
their poster, steps, seeks and plays them in real time, zooms them with the
pixel aspect applied and saves the picture on screen as a 24-bit BMP.

pelmora-cli describes and verifies movies, exports their frames as BMP or PNG
pictures, several movies at once, or as a video through ffmpeg, and makes the
thumbnails that file managers show for movies.

A GStreamer plugin lets GStreamer applications such as GNOME Videos and
gst-play-1.0 play the movies, every frame as the viewer shows it.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the programs link (dpkg-shlibdeps): Qt 6 and the C++ runtime.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The proportional Japanese Gothic face the open dialog's filter texts are drawn in.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic")
# pelmora-cli export --ffmpeg runs it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# After stripping: the compilers' version strings out of the programs, as Debian's own packages.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_trim.cmake)
set(CPACK_PELMORA_OBJCOPY ${CMAKE_OBJCOPY})
include(CPack)
