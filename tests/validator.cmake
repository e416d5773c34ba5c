# The validator: mveq_validate.exe loads the built DLL as a host does and runs its numbered
# battery (tools/validator). CTest runs it at level 5; level 10 is run by hand.
# Natively, the audio path runs under an allocation and lock counter.
if(WIN32)
  file(GLOB validator_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/validator/*.cpp)
  add_executable(mveq_validate ${validator_sources})
  target_link_libraries(mveq_validate PRIVATE user32 gdi32 advapi32)
  add_dependencies(mveq_validate dsp_mveq)
  add_test(NAME validator_level5 COMMAND mveq_validate --level 5)
  set_tests_properties(validator_level5 PROPERTIES RUN_SERIAL ON TIMEOUT 300)
else()
  mveq_test(audio_path_alloc_test alloc_counter.cpp alloc_audio_path_test.cpp)
  target_link_libraries(audio_path_alloc_test PRIVATE mveq_engine)
  # Every allocation and lock call made by the engine's objects goes through the counter.
  target_link_options(audio_path_alloc_test PRIVATE
    -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free,--wrap=aligned_alloc,--wrap=posix_memalign
    -Wl,--wrap=pthread_mutex_lock,--wrap=pthread_mutex_trylock,--wrap=pthread_spin_lock
    -Wl,--wrap=pthread_rwlock_rdlock,--wrap=pthread_rwlock_wrlock,--wrap=sem_wait)
endif()
