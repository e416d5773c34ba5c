# The AutoEq results library natively and under Wine; the settings program's search and
# fit --headphone from a folder, and under Wine from a local HTTP server of the test's own.
mveq_test(autoeq_test autoeq_test.cpp)
target_link_libraries(autoeq_test PRIVATE mveq_autoeq)
if(WIN32)
  target_link_libraries(autoeq_test PRIVATE mveq_autoeq_http)
endif()

mveq_test(settings_headphone_test settings_headphone_test.cpp)
target_link_libraries(settings_headphone_test PRIVATE mveq_settings_program)
add_dependencies(settings_headphone_test mveq_settings)
target_compile_definitions(settings_headphone_test PRIVATE MVEQ_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                           MVEQ_SETTINGS_PROGRAM="$<TARGET_FILE:mveq_settings>")
if(WIN32)
  target_sources(settings_headphone_test PRIVATE http_test_server.cpp)
  target_link_libraries(settings_headphone_test PRIVATE ws2_32)
endif()
