# Shared CMake helpers.

# kvt_add_library(NAME SOURCES ... [LIBS ...])
# A static library whose headers are included from the repository root.
function(kvt_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# kvt_add_test(NAME SOURCES ... [LIBS ...] [USES_DATABASE])
# One GoogleTest executable, registered test by test with CTest. USES_DATABASE: its tests share the
# one test database (fixed table names), so ctest -j never runs two of them at once.
function(kvt_add_test name)
  cmake_parse_arguments(ARG "USES_DATABASE" "" "SOURCES;LIBS" ${ARGN})
  set(lock "")
  if(ARG_USES_DATABASE)
    set(lock RESOURCE_LOCK kvt_test_database)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock kvt_testsupport)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${lock})
endfunction()

# kvt_enable_fuzzing(): a build of the libFuzzer targets (clang only, scripts/fuzz). Every target
# from here on is instrumented for AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's
# coverage, so that a fuzzer sees coverage and sanitizer reports in every library it reaches.
macro(kvt_enable_fuzzing)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KVT_BUILD_FUZZ braucht clang: CXX=clang++ (scripts/fuzz setzt es)")
  endif()
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endmacro()

# kvt_add_fuzzer(NAME SOURCES ... LIBS ...): a libFuzzer program (after kvt_enable_fuzzing).
function(kvt_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()
