# Form framework: base form, header panel, field information, shared resources form, image button.
target_sources(kvt_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/U_TKVTForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/U_TKVTFormFieldInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/U_TKVTFormRegistrationPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FormFunk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FormFunkImages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvtCtrls.cpp)
target_link_libraries(kvt_lib PUBLIC kvt_gui kvt_data Qt6::Widgets)
