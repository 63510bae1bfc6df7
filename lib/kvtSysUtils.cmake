target_sources(kvt_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kvtSysUtilsFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvtSysUtilsPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvtSysUtilsProcesses.cpp)
target_link_libraries(kvt_lib PUBLIC kvt_os kvt_gui)
