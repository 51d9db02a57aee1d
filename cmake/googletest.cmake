# GoogleTest for the tests, as GTest::gtest and GTest::gtest_main.
#
# An installed GoogleTest is used only when a test program built with this
# build's compiler, standard library and target links against it: a copy
# built for another machine or another standard library (the host's, in a
# cross build or a libc++ build) is passed over. Otherwise GoogleTest is
# built from its sources inside the build tree: KOR_GTEST_SOURCE_DIR, which
# defaults to where Debian's googletest package puts them.

set(KOR_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
  "GoogleTest sources, built when no matching installed GoogleTest is found")

# Whether a test program links against an installed GoogleTest, built in a
# project of its own so that nothing it finds is seen here.
function(kor_installed_gtest_links out)
  set(flags
    -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}
    -DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE})
  if(CMAKE_TOOLCHAIN_FILE)
    list(APPEND flags -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
  endif()
  if(CMAKE_PREFIX_PATH)
    list(APPEND flags "-DCMAKE_PREFIX_PATH=${CMAKE_PREFIX_PATH}")
  endif()
  try_compile(links ${CMAKE_BINARY_DIR}/CMakeFiles/gtest_probe
    ${CMAKE_CURRENT_LIST_DIR}/gtest_probe gtest_probe
    CMAKE_FLAGS ${flags}
    OUTPUT_VARIABLE log)
  set(${out} ${links} PARENT_SCOPE)
endfunction()

if(NOT DEFINED CACHE{KOR_GTEST_FROM})
  kor_installed_gtest_links(installed_links)
  if(installed_links)
    set(from installed)
  elseif(EXISTS ${KOR_GTEST_SOURCE_DIR}/googletest/CMakeLists.txt)
    set(from sources)
  else()
    message(FATAL_ERROR
      "GoogleTest not found (neither an installed copy that links with this "
      "compiler nor sources in ${KOR_GTEST_SOURCE_DIR}): install it with "
      "'apt-get install googletest' or 'brew install googletest', or "
      "configure with -DKOR_BUILD_TESTS=OFF")
  endif()
  set(KOR_GTEST_FROM ${from} CACHE INTERNAL "where GoogleTest comes from")
endif()

if(KOR_GTEST_FROM STREQUAL "installed")
  find_package(GTest CONFIG REQUIRED)
  message(STATUS "GoogleTest: installed, ${GTest_DIR}")
else()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KOR_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest
    EXCLUDE_FROM_ALL)
  # Its headers are seen by the tests as system headers, so that the
  # project's warnings (errors with KOR_WERROR) stop at them, whether or
  # not this GoogleTest marks them so itself (add_subdirectory's SYSTEM
  # would need CMake 3.25).
  foreach(target gtest gtest_main)
    get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
    if(dirs)
      set_property(TARGET ${target} APPEND PROPERTY
        INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${dirs})
    endif()
  endforeach()
  message(STATUS "GoogleTest: built from ${KOR_GTEST_SOURCE_DIR}")
endif()
include(GoogleTest)
