# The audio path's real-time rules, natively: no data race with the window's edits (under
# native-tsan this is the proof), and no allocation, lock or system call.
if(NOT WIN32)
  mveq_test(realtime_stress_test realtime_stress_test.cpp)
  target_link_libraries(realtime_stress_test PRIVATE mveq_engine Threads::Threads)

  mveq_test(audio_path_alloc_test audio_path_alloc_test.cpp alloc_counter.cpp)
  target_link_libraries(audio_path_alloc_test PRIVATE mveq_engine)
  # Every allocation and lock call made by the engine's objects goes through the counter.
  target_link_options(audio_path_alloc_test PRIVATE
    -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free,--wrap=aligned_alloc,--wrap=posix_memalign
    -Wl,--wrap=pthread_mutex_lock,--wrap=pthread_mutex_trylock,--wrap=pthread_spin_lock
    -Wl,--wrap=pthread_rwlock_rdlock,--wrap=pthread_rwlock_wrlock,--wrap=sem_wait)
endif()
