# The equalizer window and the band-count dialog. The geometry is pure and also runs
# natively; the rest loads the built DLL under Wine with a real display and registry.
mveq_test(ui_geometry_test ui_geometry_test.cpp ${CMAKE_SOURCE_DIR}/ui/window_geometry.cpp)
target_link_libraries(ui_geometry_test PRIVATE mveq_engine)

if(WIN32)
  mveq_test(ui_window_test ui_resources_test.cpp ui_window_test.cpp ui_dialog_test.cpp
            ui_lifecycle_test.cpp ui_fixture.cpp registry_fixture.cpp)
  target_link_libraries(ui_window_test PRIVATE mveq_engine user32 gdi32 advapi32)
  add_dependencies(ui_window_test dsp_mveq)

  # Not a test: shows the running plug-in's window for screenshots (tools/ui-screenshots).
  add_executable(ui_showcase ui_showcase.cpp registry_fixture.cpp)
  target_link_libraries(ui_showcase PRIVATE mveq_engine user32 gdi32 advapi32)
  add_dependencies(ui_showcase dsp_mveq)
endif()
