# spawnlink_private_headers(TARGET PRIVATE|INTERFACE DIR...): makes the private headers in DIR
# reachable to "..." includes only. Private names such as Process.h must never answer an
# include <process.h> of a system header, which they would on a case-insensitive file system.
function(spawnlink_private_headers target scope)
  foreach(dir ${ARGN})
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
      target_compile_options(${target} ${scope} "SHELL:-iquote ${dir}")
    else()
      target_include_directories(${target} ${scope} ${dir})
    endif()
  endforeach()
endfunction()

# spawnlink_layer(TARGET EXPORT_NAME SOURCES...): one library layer. Its public headers are in
# include/spawnlink/ beside this folder's CMakeLists.txt, its private code in src/. The layer is a
# static library; in a shared build it is a set of objects, which SpawnlinkLibrary.cmake links
# into one shared library whose exported symbols are the public API alone.
function(spawnlink_layer target export_name)
  if(BUILD_SHARED_LIBS)
    add_library(${target} OBJECT ${ARGN})
  else()
    add_library(${target} STATIC ${ARGN})
  endif()
  target_include_directories(${target}
    PUBLIC
      $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  spawnlink_private_headers(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_definitions(${target} PRIVATE SPAWNLINK_BUILDING)
  set_target_properties(${target} PROPERTIES
    EXPORT_NAME ${export_name}
    OUTPUT_NAME spawnlink-${export_name}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(BUILD_SHARED_LIBS)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  spawnlink_target_options(${target})
endfunction()
