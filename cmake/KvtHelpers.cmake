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
