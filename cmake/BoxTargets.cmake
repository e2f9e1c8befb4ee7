# Helpers shared by every folder's CMakeLists.txt.

# Warnings are errors on our own code; generated and third-party code is
# compiled without them.
if(MSVC)
  set(BOX_WARNING_FLAGS /W4 /WX)
else()
  set(BOX_WARNING_FLAGS -Wall -Wextra -Werror)
endif()
# GCC 12 reports false -Wrestrict overlaps inside std::string at -O2/-O3
# (GCC bug 105329), on ordinary concatenations and assignments.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND
   CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND BOX_WARNING_FLAGS -Wno-restrict)
endif()

# The fuzz build instruments every library for coverage; the fuzz targets
# alone link libFuzzer's main. Warnings are policed by the GCC builds.
if(BOX_FUZZ)
  set(BOX_WARNING_FLAGS -Wall -Wextra)
  set(BOX_SANITIZER_FLAGS -fsanitize=fuzzer-no-link,address,undefined
                          -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${BOX_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
elseif(BOX_SANITIZE)
  set(BOX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                          -fno-omit-frame-pointer)
  add_compile_options(${BOX_SANITIZER_FLAGS})
  add_link_options(${BOX_SANITIZER_FLAGS})
endif()

function(box_add_optional_subdirectory dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# box_library(NAME SOURCES ... DEPS ...): a static library of our own code.
function(box_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${BOX_WARNING_FLAGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# box_test(NAME SOURCES ... DEPS ...): a GoogleTest binary registered with CTest.
function(box_test name)
  if(NOT BOX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${BOX_WARNING_FLAGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "BOX_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# box_benchmark(NAME SOURCES ... DEPS ...): a Google Benchmark binary.
function(box_benchmark name)
  if(NOT BOX_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${BOX_WARNING_FLAGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# box_folder(NAME DEPS ... [PRIVATE_DEPS ...] [TEST_DEPS ...]): the library of a
# folder of our own code. Every *.cc of the folder except *_test.cc and
# *_benchmark.cc goes into library NAME; every *_test.cc into the test binary
# NAME_test. Sub-folders are separate libraries.
function(box_folder name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  list(FILTER sources EXCLUDE REGEX "(_test|_benchmark)\\.cc$")
  box_library(${name} SOURCES ${sources} DEPS ${ARG_DEPS}
              PRIVATE_DEPS ${ARG_PRIVATE_DEPS})
  if(tests)
    box_test(${name}_test SOURCES ${tests} DEPS ${name} ${ARG_TEST_DEPS})
  endif()
endfunction()
