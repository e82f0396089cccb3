# The phone manager's message box and association prompt (qz_pm_dialogs), included by forms/CMakeLists.txt.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(qz_pm_dialogs STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fmAssociate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fmMessageBox.cpp
)
set_target_properties(qz_pm_dialogs PROPERTIES AUTOMOC ON)
target_include_directories(qz_pm_dialogs PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qz_pm_dialogs PUBLIC qz_fileassociate Qt6::Widgets)
