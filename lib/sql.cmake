# Units KVTADODatabase and KVTdatabase (query component; the log manager and the DBF table component
# add their KVTdatabase*.cpp sources here).
target_sources(kvt_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KVTADODatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KVTdatabase.cpp)
target_link_libraries(kvt_lib PUBLIC kvt_sql kvt_data kvt_gui)
