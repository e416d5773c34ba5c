# The release: every shipped binary carries the version information of the release (read
# back under Wine the way Explorer does). The zip itself is checked by tools/check-package.
if(WIN32)
  mveq_test(version_info_test version_info_test.cpp)
  target_include_directories(version_info_test PRIVATE ${CMAKE_BINARY_DIR}/version)
  target_link_libraries(version_info_test PRIVATE version)
  add_dependencies(version_info_test ${MVEQ_SHIPPED_TARGETS})
endif()
