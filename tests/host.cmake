# The host program: its portable parts natively and under Wine, the program itself under Wine.
mveq_test(host_io_test host_wav_test.cpp)
target_link_libraries(host_io_test PRIVATE mveq_host_io)
