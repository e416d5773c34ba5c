# The equalizer window and the band-count dialog. The geometry is pure and also runs
# natively; the rest loads the built DLL under Wine with a real display and registry.
mveq_test(ui_geometry_test ui_geometry_test.cpp)
target_link_libraries(ui_geometry_test PRIVATE mveq_ui_geometry)

if(WIN32)
  add_library(mveq_ui_fixture STATIC ui_fixture.cpp)
  target_link_libraries(mveq_ui_fixture PUBLIC gtest mveq_plugin_harness mveq_engine user32 gdi32)
  foreach(test ui_resources_test ui_window_test ui_dialog_test ui_lifecycle_test)
    mveq_test(${test} ${test}.cpp)
    target_link_libraries(${test} PRIVATE mveq_ui_fixture mveq_resources)
    add_dependencies(${test} dsp_mveq)
  endforeach()
endif()
