# The targets a host links, under the same names in this tree and once installed:
#   spawnlink::spawnlink  what a host links: the component and everything it needs
#   spawnlink::runner     TSpawnlink and its types
#   spawnlink::platform   the platform layer's public part (main-thread queue, PlainEventLoop...)
# A static build (the default) keeps the two layers as static libraries and spawnlink::spawnlink
# names both. With BUILD_SHARED_LIBS=ON the layers' objects make one shared library,
# libspawnlink.so with a SONAME from the major version; only the public API is exported from it,
# and spawnlink::runner and spawnlink::platform name it too.
if(BUILD_SHARED_LIBS)
  add_library(spawnlink SHARED)
  # Object libraries linked directly give their objects (and their usage requirements).
  target_link_libraries(spawnlink PRIVATE spawnlink_runner spawnlink_platform)
  target_include_directories(spawnlink PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/platform/include>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/runner/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(spawnlink PUBLIC cxx_std_20)
  target_compile_definitions(spawnlink INTERFACE SPAWNLINK_SHARED)
  find_package(Threads REQUIRED)
  target_link_libraries(spawnlink PUBLIC Threads::Threads)
  set_target_properties(spawnlink PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # ELF linkers: a version script keeps the weak standard-library instantiations that the
  # objects carry (std::deque<std::string> internals and the like) out of the dynamic symbols,
  # so that only the API is exported.
  if(NOT WIN32 AND NOT APPLE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set(map ${CMAKE_CURRENT_LIST_DIR}/spawnlink.map)
    target_link_options(spawnlink PRIVATE "LINKER:--version-script=${map}")
    set_property(TARGET spawnlink APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
  if(WIN32)
    # The layers' objects export the API themselves when the library is a DLL.
    target_compile_definitions(spawnlink_platform PUBLIC SPAWNLINK_SHARED)
    target_compile_definitions(spawnlink_runner PUBLIC SPAWNLINK_SHARED)
  endif()
  foreach(layer platform runner)
    add_library(spawnlink_${layer}_shared INTERFACE)
    target_link_libraries(spawnlink_${layer}_shared INTERFACE spawnlink)
    set_target_properties(spawnlink_${layer}_shared PROPERTIES EXPORT_NAME ${layer})
    add_library(spawnlink::${layer} ALIAS spawnlink_${layer}_shared)
  endforeach()
  set(SPAWNLINK_EXPORTED_TARGETS spawnlink spawnlink_platform_shared spawnlink_runner_shared)
else()
  add_library(spawnlink INTERFACE)
  target_link_libraries(spawnlink INTERFACE spawnlink_runner)
  add_library(spawnlink::platform ALIAS spawnlink_platform)
  add_library(spawnlink::runner ALIAS spawnlink_runner)
  set(SPAWNLINK_EXPORTED_TARGETS spawnlink spawnlink_platform spawnlink_runner)
endif()
add_library(spawnlink::spawnlink ALIAS spawnlink)
