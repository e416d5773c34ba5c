# The tuner: its controller, command line, worker thread and geometry natively and under Wine;
# under Wine the window itself, driven by its keyboard against a local HTTP server.
foreach(test tuner_controller_test tuner_geometry_test)
  mveq_test(${test} ${test}.cpp)
  target_link_libraries(${test} PRIVATE mveq_tuner_core)
endforeach()
