# The host program: its portable parts natively and under Wine, the program itself under Wine.
mveq_test(host_io_test host_wav_test.cpp)
target_link_libraries(host_io_test PRIVATE mveq_host_io)

mveq_test(host_core_test host_options_test.cpp host_report_test.cpp)
target_link_libraries(host_core_test PRIVATE mveq_host_core)

if(WIN32)
  # Broken plug-ins for the host's error paths (one without the export, one whose
  # getModule(0) gives null) and one that passes the audio through, for timing the host alone.
  foreach(fake host_fake_no_export host_fake_null_module host_fake_passthrough)
    add_library(${fake} SHARED ${fake}.cpp)
    set_target_properties(${fake} PROPERTIES PREFIX "")
  endforeach()
  # Runs mveq_host.exe itself (in the same Wine prefix, so it shares the registry).
  mveq_test(host_cli_test host_cli_test.cpp host_files_test.cpp host_fixture.cpp
            registry_fixture.cpp)
  target_link_libraries(host_cli_test PRIVATE mveq_host_io mveq_engine advapi32)
  add_dependencies(host_cli_test mveq_host dsp_mveq host_fake_no_export host_fake_null_module
                   host_fake_passthrough)
  # Without an X display (a prefix of its own, whose server has none).
  add_test(NAME host_without_display
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/host_without_display.sh $<TARGET_FILE:mveq_host>)
  set_tests_properties(host_without_display PROPERTIES RUN_SERIAL ON TIMEOUT 60)
endif()
