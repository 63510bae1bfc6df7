target_sources(kvt_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR} / TVXINI.cpp)
