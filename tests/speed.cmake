# The fast cascade against the plain reference, on every path the machine has.
mveq_test(kernel_test kernel_cascade_test.cpp)
target_link_libraries(kernel_test PRIVATE mveq_engine)
