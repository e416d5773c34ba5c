# The curves library (target curves, the cascade's response, the fitter, plots, exports) and
# the REGEDIT4 file that stands in for the registry: pure, natively and under Wine.
mveq_test(curves_test cascade_response_test.cpp target_curve_test.cpp band_fit_test.cpp curve_export_test.cpp)
target_link_libraries(curves_test PRIVATE mveq_curves mveq_host_core)

mveq_test(settings_file_test regedit_file_test.cpp)
target_link_libraries(settings_file_test PRIVATE mveq_settings_file)

# The settings program's commands on REGEDIT4 files (the exit statuses natively).
mveq_test(settings_program_test settings_program_test.cpp)
target_link_libraries(settings_program_test PRIVATE mveq_settings_program)
add_dependencies(settings_program_test mveq_settings)
target_compile_definitions(settings_program_test PRIVATE MVEQ_SETTINGS_PROGRAM="$<TARGET_FILE:mveq_settings>")

if(WIN32)
  # Against the built DLL and its window under Wine, with the real registry.
  mveq_test(settings_live_test settings_live_test.cpp ui_fixture.cpp registry_fixture.cpp
            ${CMAKE_SOURCE_DIR}/ui/window_geometry.cpp)
  target_link_libraries(settings_live_test PRIVATE mveq_settings_program mveq_host_core gdi32)
  add_dependencies(settings_live_test dsp_mveq)
endif()
