# What `cmake --install` puts where (GNUInstallDirs places), and the Debian package of it:
#   include/spawnlink/                      the public headers
#   lib/                                    the libraries
#   lib/cmake/Spawnlink/                    SpawnlinkConfig*.cmake, SpawnlinkTargets*.cmake
#   lib/pkgconfig/spawnlink.pc
#   bin/spawnlink-console, bin/spawnlink-demo  (each when it is built)
#   libexec/spawnlink/                      stdio.exe, and the window's program, which finds
#                                           stdio.exe beside itself (bin/spawnlink-demo links
#                                           to it); on Windows everything is in bin/
include(CMakePackageConfigHelpers)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/include/spawnlink
                  ${PROJECT_SOURCE_DIR}/runner/include/spawnlink
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

install(TARGETS ${SPAWNLINK_EXPORTED_TARGETS} EXPORT SpawnlinkTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Spawnlink)
install(EXPORT SpawnlinkTargets NAMESPACE spawnlink:: DESTINATION ${config_dir}
        COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/SpawnlinkConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/SpawnlinkConfig.cmake
                              INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/SpawnlinkConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/SpawnlinkConfig.cmake
              ${PROJECT_BINARY_DIR}/SpawnlinkConfigVersion.cmake
        DESTINATION ${config_dir} COMPONENT development)

# pkg-config: the prefix is found from the file's own place, so an installed tree may move.
if(BUILD_SHARED_LIBS)
  set(SPAWNLINK_PC_CFLAGS " -DSPAWNLINK_SHARED")
  set(SPAWNLINK_PC_LIBS "-lspawnlink")
  set(SPAWNLINK_PC_LIBS_PRIVATE "-pthread")
else()
  set(SPAWNLINK_PC_CFLAGS "")
  set(SPAWNLINK_PC_LIBS "-lspawnlink-runner -lspawnlink-platform -pthread")
  set(SPAWNLINK_PC_LIBS_PRIVATE "")
endif()
file(RELATIVE_PATH SPAWNLINK_PC_PREFIX
     ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" SPAWNLINK_PC_PREFIX "${SPAWNLINK_PC_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/spawnlink.pc.in ${PROJECT_BINARY_DIR}/spawnlink.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/spawnlink.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The programs.
if(WIN32)
  set(helper_dir ${CMAKE_INSTALL_BINDIR})
else()
  set(helper_dir ${CMAKE_INSTALL_LIBEXECDIR}/spawnlink)
endif()
# A shared build's programs find libspawnlink beside the installed tree, wherever it was put.
if(BUILD_SHARED_LIBS AND NOT WIN32 AND NOT APPLE)
  foreach(program_dir ${CMAKE_INSTALL_BINDIR} ${helper_dir})
    file(RELATIVE_PATH to_lib ${CMAKE_INSTALL_PREFIX}/${program_dir}
         ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
    list(APPEND program_rpaths "$ORIGIN/${to_lib}")
  endforeach()
  list(GET program_rpaths 0 console_rpath)
  list(GET program_rpaths 1 helper_rpath)
  if(TARGET spawnlink-console)
    set_target_properties(spawnlink-console PROPERTIES INSTALL_RPATH "${console_rpath}")
  endif()
  if(TARGET spawnlink-demo)
    set_target_properties(spawnlink-demo PROPERTIES INSTALL_RPATH "${helper_rpath}")
  endif()
endif()
if(TARGET spawnlink-console)
  install(TARGETS spawnlink-console RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  install(TARGETS stdio.exe RUNTIME DESTINATION ${helper_dir} COMPONENT runtime)
endif()
if(TARGET spawnlink-demo)
  install(TARGETS spawnlink-demo RUNTIME DESTINATION ${helper_dir} COMPONENT runtime)
  if(NOT WIN32)
    file(RELATIVE_PATH demo_link ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
         ${CMAKE_INSTALL_PREFIX}/${helper_dir}/spawnlink-demo)
    install(CODE "
      set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      file(MAKE_DIRECTORY \"\${bin}\")
      file(CREATE_LINK \"${demo_link}\" \"\${bin}/spawnlink-demo\" SYMBOLIC)
      message(STATUS \"Installing: \${bin}/spawnlink-demo -> ${demo_link}\")"
      COMPONENT runtime)
  endif()
endif()

# cpack -G DEB: one package with everything above. Only for this project itself: a program that
# adds this folder with add_subdirectory keeps its own package settings.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
set(CPACK_PACKAGE_NAME spawnlink)
set(CPACK_PACKAGE_VENDOR "The Spawnlink developers")
set(CPACK_PACKAGE_CONTACT "Spawnlink developers <spawnlink@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
if(TARGET spawnlink-demo)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libqt6widgets6")
endif()
include(CPack)
