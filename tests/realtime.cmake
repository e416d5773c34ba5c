# The window/audio race, natively: under native-tsan this is the data-race proof.
if(NOT WIN32)
  mveq_test(realtime_stress_test realtime_stress_test.cpp)
  target_link_libraries(realtime_stress_test PRIVATE mveq_engine Threads::Threads)
endif()
