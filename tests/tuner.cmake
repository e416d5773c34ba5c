# The tuner: its controller, command line, worker thread and geometry natively and under Wine;
# under Wine the window itself, driven by its keyboard against a local HTTP server.
foreach(test tuner_controller_test tuner_geometry_test)
  mveq_test(${test} ${test}.cpp)
  target_link_libraries(${test} PRIVATE mveq_tuner_core)
endforeach()

if(WIN32)
  mveq_test(tuner_window_test tuner_window_test.cpp http_test_server.cpp)
  target_link_libraries(tuner_window_test PRIVATE mveq_tuner_window mveq_ui_fixture mveq_win_text
                        comctl32 shell32 ws2_32)
  target_compile_definitions(tuner_window_test PRIVATE MVEQ_SOURCE_DIR="Z:${CMAKE_SOURCE_DIR}")
  add_dependencies(tuner_window_test dsp_mveq mveq_tuner)
endif()
