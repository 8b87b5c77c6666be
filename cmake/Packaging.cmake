# What `make install` puts where, and the Debian package `make package` builds from it with CPack:
# the program, its helpers (the sign-in page, the run supervisor, the video player module) in a
# folder of their own that the program finds from its installed place, the desktop entry with its
# quillmere: link handler, the icon, the AppStream metadata and the manual page.
include(GNUInstallDirs)

set(QUILLMERE_PACKAGE_SOURCE ${PROJECT_SOURCE_DIR}/resources/package)
set(QUILLMERE_PACKAGE_BUILT ${PROJECT_BINARY_DIR}/package)
set(QUILLMERE_APP_ID com.dunmarrow.quillmere)

install(TARGETS quillmere RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quillmere-signin quillmere-run-supervisor RUNTIME DESTINATION ${QUILLMERE_HELPER_DIR})
install(TARGETS quillmere-video-player LIBRARY DESTINATION ${QUILLMERE_HELPER_DIR})

# The desktop entry names the installed program by its name alone: it is on every user's PATH.
set(QUILLMERE_BINARY quillmere)
configure_file(${PROJECT_SOURCE_DIR}/resources/${QUILLMERE_APP_ID}.desktop
               ${QUILLMERE_PACKAGE_BUILT}/${QUILLMERE_APP_ID}.desktop @ONLY)
configure_file(${QUILLMERE_PACKAGE_SOURCE}/${QUILLMERE_APP_ID}.metainfo.xml.in
               ${QUILLMERE_PACKAGE_BUILT}/${QUILLMERE_APP_ID}.metainfo.xml @ONLY)
configure_file(${QUILLMERE_PACKAGE_SOURCE}/quillmere.1.in ${QUILLMERE_PACKAGE_BUILT}/quillmere.1 @ONLY)
configure_file(${QUILLMERE_PACKAGE_SOURCE}/changelog.in ${QUILLMERE_PACKAGE_BUILT}/changelog @ONLY)

# Debian keeps manual pages and the changelog compressed, without a time stamp in the header.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(compressed)
foreach(file quillmere.1 changelog)
  add_custom_command(OUTPUT ${QUILLMERE_PACKAGE_BUILT}/${file}.gz
    COMMAND ${GZIP_PROGRAM} -9nc ${QUILLMERE_PACKAGE_BUILT}/${file} > ${QUILLMERE_PACKAGE_BUILT}/${file}.gz
    DEPENDS ${QUILLMERE_PACKAGE_BUILT}/${file} VERBATIM)
  list(APPEND compressed ${QUILLMERE_PACKAGE_BUILT}/${file}.gz)
endforeach()
add_custom_target(quillmere_package_files ALL DEPENDS ${compressed})

install(FILES ${QUILLMERE_PACKAGE_BUILT}/${QUILLMERE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/qrc/app/quillmere.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${QUILLMERE_APP_ID}.svg)
install(FILES ${QUILLMERE_PACKAGE_BUILT}/${QUILLMERE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${QUILLMERE_PACKAGE_BUILT}/quillmere.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUILLMERE_PACKAGE_BUILT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillmere RENAME changelog.gz)
install(FILES ${QUILLMERE_PACKAGE_SOURCE}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillmere)

# The Debian package. Its library dependencies are worked out from the installed programs
# (dpkg-shlibdeps); what the program loads only at run time is named here: libarchive and the
# video libraries (opened by their sonames when first needed), libsecret (opened by the keyring
# library), the media back ends' GStreamer base plugins, the WebP image plugin and, recommended,
# the keyring, the accessibility bus and what registers the quillmere: link handler.
function(quillmere_debian_package_of soname fallback out)
  set(package ${fallback})
  find_program(DPKG_QUERY dpkg-query)
  if(DPKG_QUERY)
    execute_process(COMMAND ${DPKG_QUERY} -S "*/${soname}" OUTPUT_VARIABLE owners ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(owners MATCHES "^([a-z0-9.+-]+)[:,]")
      set(package ${CMAKE_MATCH_1})
    endif()
  endif()
  set(${out} ${package} PARENT_SCOPE)
endfunction()

set(QUILLMERE_RUNTIME_DEPENDS)
string(REGEX MATCH "^[0-9]+" avformat_major "${FFMPEG_libavformat_VERSION}")
string(REGEX MATCH "^[0-9]+" avcodec_major "${FFMPEG_libavcodec_VERSION}")
string(REGEX MATCH "^[0-9]+" avutil_major "${FFMPEG_libavutil_VERSION}")
string(REGEX MATCH "^[0-9]+" swscale_major "${FFMPEG_libswscale_VERSION}")
foreach(pair "archive;13" "avformat;${avformat_major}" "avcodec;${avcodec_major}" "avutil;${avutil_major}"
             "swscale;${swscale_major}" "secret-1;0")
  list(GET pair 0 name)
  list(GET pair 1 major)
  if(name MATCHES "-[0-9]+$")
    set(fallback lib${name}-${major})
  else()
    set(fallback lib${name}${major})
  endif()
  quillmere_debian_package_of(lib${name}.so.${major} ${fallback} package)
  list(APPEND QUILLMERE_RUNTIME_DEPENDS ${package})
endforeach()
list(APPEND QUILLMERE_RUNTIME_DEPENDS gstreamer1.0-plugins-base qt6-image-formats-plugins)
list(JOIN QUILLMERE_RUNTIME_DEPENDS ", " QUILLMERE_RUNTIME_DEPENDS)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Dunmarrow)
set(CPACK_PACKAGE_CONTACT "Dunmarrow <quillmere@dunmarrow.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "writing studio for posts and newsletters")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/dunmarrow/quillmere)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${QUILLMERE_RUNTIME_DEPENDS}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, at-spi2-core, desktop-file-utils, qt6-wayland, xdg-utils")
# The long description; CPack puts the summary above it and indents it as the control file wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quillmere is a private studio for one writer who publishes on social
platforms and in a newsletter. Ideas, research and drafts live in one
workspace on this computer; the studio writes them, the schedule posts them
at their time, and the newsletter editor sends them through Substack.

Secrets stay in the desktop keyring, every post is reviewed before it goes
out, and a daily backup runs from a systemd user timer.")
include(CPack)
