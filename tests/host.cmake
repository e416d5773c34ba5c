# The host program: its portable parts natively and under Wine, the program itself under Wine.
mveq_test(host_wav_test host_wav_test.cpp)
target_link_libraries(host_wav_test PRIVATE mveq_host_io)

mveq_test(host_options_test host_options_test.cpp)
target_link_libraries(host_options_test PRIVATE mveq_host_core)
mveq_test(host_report_test host_report_test.cpp)
target_link_libraries(host_report_test PRIVATE mveq_host_core)

if(WIN32)
  # Two broken plug-ins for the host's error paths: one without the export, one whose
  # getModule(0) gives null.
  foreach(fake host_fake_no_export host_fake_null_module)
    add_library(${fake} SHARED ${fake}.cpp)
    target_link_libraries(${fake} PRIVATE mveq_plugin_abi)
    set_target_properties(${fake} PROPERTIES PREFIX "")
  endforeach()
  # Runs mveq_host.exe itself (in the same Wine prefix, so it shares the registry).
  mveq_test(host_cli_test host_cli_test.cpp)
  target_link_libraries(host_cli_test PRIVATE mveq_test_fixtures mveq_host_io mveq_engine)
  add_dependencies(host_cli_test mveq_host dsp_mveq host_fake_no_export host_fake_null_module)
endif()
