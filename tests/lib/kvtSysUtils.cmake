kvt_add_test(test_lib_sysutils
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/kvtSysUtilsDatesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kvtSysUtilsFilesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kvtSysUtilsPathsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kvtSysUtilsProcessesTest.cpp
  LIBS kvt_lib)
# The program with the version note (tests/platform/os) stands for our own executables.
if(TARGET kvt_version_note_sample)
  add_dependencies(test_lib_sysutils kvt_version_note_sample)
  target_compile_definitions(test_lib_sysutils PRIVATE
    KVT_VERSION_NOTE_SAMPLE="$<TARGET_FILE:kvt_version_note_sample>")
endif()
