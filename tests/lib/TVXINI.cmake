kvt_add_test(test_lib_tvxini SOURCES ${CMAKE_CURRENT_LIST_DIR}/TVXINITest.cpp LIBS kvt_lib)
