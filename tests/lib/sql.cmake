# Units KVTADODatabase and KVTdatabase.
find_package(Qt6 REQUIRED COMPONENTS Network)

kvt_add_test(test_lib_kvtadodatabase
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/KVTADODatabaseTest.cpp
  LIBS kvt_lib kvt_testsupport_sql Qt6::Network)

kvt_add_test(test_lib_kvtdatabase
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/KVTdatabaseTest.cpp
  LIBS kvt_lib kvt_testsupport_sql
  USES_DATABASE)
