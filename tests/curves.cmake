# The curves library (target curves, the cascade's response, the fitter, plots, exports), the
# REGEDIT4 file that stands in for the registry, and the settings program: natively and under
# Wine; against the built DLL and its window under Wine.
mveq_test(cascade_response_test cascade_response_test.cpp)
target_link_libraries(cascade_response_test PRIVATE mveq_curves mveq_host_core)
foreach(test target_curve_test band_fit_test curve_export_test)
  mveq_test(${test} ${test}.cpp)
  target_link_libraries(${test} PRIVATE mveq_curves)
endforeach()
# The fitter's guarantees are checked over the published corrections of the data folder.
target_compile_definitions(band_fit_test PRIVATE MVEQ_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

mveq_test(regedit_file_test regedit_file_test.cpp)
target_link_libraries(regedit_file_test PRIVATE mveq_settings_file)

# The commands on REGEDIT4 files, in the test's process; natively the program's exit statuses.
mveq_test(settings_program_test settings_program_test.cpp)
target_link_libraries(settings_program_test PRIVATE mveq_settings_program)
add_dependencies(settings_program_test mveq_settings mveq-render)
if(WIN32)  # regedit's own export, imported into the real key
  target_link_libraries(settings_program_test PRIVATE mveq_plugin_harness)
endif()
target_compile_definitions(settings_program_test PRIVATE MVEQ_SETTINGS_PROGRAM="$<TARGET_FILE:mveq_settings>"
                           MVEQ_RENDER_PROGRAM="$<TARGET_FILE:mveq-render>"
                           MVEQ_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# The command table against the program's --help.
mveq_test(settings_commands_test settings_commands_test.cpp)
target_link_libraries(settings_commands_test PRIVATE mveq_settings_program)

# Undo of the program's stores: on REGEDIT4 files, and on the registry under Wine.
mveq_test(settings_history_test settings_history_test.cpp)
target_link_libraries(settings_history_test PRIVATE mveq_settings_program)
if(WIN32)
  target_link_libraries(settings_history_test PRIVATE mveq_plugin_harness)
endif()

if(WIN32)
  mveq_test(settings_live_test settings_live_test.cpp)
  target_link_libraries(settings_live_test PRIVATE mveq_settings_program mveq_ui_fixture mveq_ui_geometry
                        mveq_resources mveq_host_core)
  add_dependencies(settings_live_test dsp_mveq)
endif()
