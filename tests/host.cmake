# The host program: its portable parts natively and under Wine, the program itself under Wine.
mveq_test(host_wav_test host_wav_test.cpp)
target_link_libraries(host_wav_test PRIVATE mveq_host_io)

mveq_test(host_options_test host_options_test.cpp)
target_link_libraries(host_options_test PRIVATE mveq_host_core)
mveq_test(host_report_test host_report_test.cpp)
target_link_libraries(host_report_test PRIVATE mveq_host_core)

if(WIN32)
  # Broken plug-ins for the host's error paths (one without the export, one whose
  # getModule(0) gives null) and one that passes the audio through, for timing the host alone.
  foreach(fake host_fake_no_export host_fake_null_module host_fake_passthrough)
    add_library(${fake} SHARED ${fake}.cpp)
    target_link_libraries(${fake} PRIVATE mveq_plugin_abi)
    set_target_properties(${fake} PROPERTIES PREFIX "")
  endforeach()
  # mveq_host.exe run as a user runs it, files by UTF-8 name, what the engine makes of audio.
  add_library(mveq_host_fixture STATIC host_fixture.cpp)
  target_link_libraries(mveq_host_fixture PUBLIC mveq_plugin_harness mveq_host_io mveq_engine)
  # Run mveq_host.exe itself (in the same Wine prefix, so they share the registry).
  foreach(test host_cli_test host_files_test)
    mveq_test(${test} ${test}.cpp)
    target_link_libraries(${test} PRIVATE mveq_host_fixture mveq_resources)
    add_dependencies(${test} mveq_host dsp_mveq host_fake_no_export host_fake_null_module
                     host_fake_passthrough)
  endforeach()
  # mveq_validate.exe run the same way: the listener's settings key across runs, stops and
  # kills, and its command line.
  # A plug-in that crashes on its first block, for the crash path.
  add_library(validator_fake_crash SHARED validator_fake_crash.cpp)
  target_link_libraries(validator_fake_crash PRIVATE mveq_plugin_abi)
  set_target_properties(validator_fake_crash PROPERTIES PREFIX "")
  mveq_test(validator_settings_test validator_settings_test.cpp)
  target_link_libraries(validator_settings_test PRIVATE mveq_host_fixture mveq_win_text)
  add_dependencies(validator_settings_test mveq_validate dsp_mveq host_fake_no_export
                   validator_fake_crash)
  # Without an X display (a prefix of its own, whose server has none).
  add_test(NAME host_without_display
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/host_without_display.sh $<TARGET_FILE:mveq_host>)
  set_tests_properties(host_without_display PROPERTIES RUN_SERIAL ON TIMEOUT 60)
endif()
