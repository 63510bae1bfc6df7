find_package(Qt6 REQUIRED COMPONENTS Test)
kvt_add_test(test_lib_forms
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/U_TKVTFormTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RegistrationPanelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FormFunkTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kvtCtrlsTest.cpp
  LIBS kvt_lib Qt6::Test)
