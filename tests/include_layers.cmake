# Which headers a target sees: mveq_include_case(expect header library [as linked...])
# compiles one include in a target that links the library (or, for a program, what it
# links) and either compiles (seen) or stops because the header is not found (hidden). A
# library's include root holds only its own headers, so a header beside them in the same
# folder stays out of reach of a target that does not link its library.
function(mveq_include_case expect header who)
  set(libraries ${ARGN})
  if(NOT libraries)
    set(libraries ${who})
  endif()
  string(MAKE_C_IDENTIFIER "${who}_${header}" id)
  set(probe include_probe_${id})
  add_library(${probe} OBJECT EXCLUDE_FROM_ALL include_probe.cpp)
  target_link_libraries(${probe} PRIVATE ${libraries})
  target_compile_definitions(${probe} PRIVATE MVEQ_PROBE_HEADER="${header}")
  set(name "include_layers:${who}:${expect}:${header}")
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${probe})
  # One build at a time in the build folder.
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK build_folder)
  if(expect STREQUAL "hidden")
    string(REPLACE "." "[.]" pattern "${header}")
    # GCC's words, then clang's.
    set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION
                         "${pattern}: No such file;'${pattern}' file not found")
  endif()
endfunction()

# The settings' text rules are seen by the curves, the REGEDIT4 file and the registry store
# beside them are not; nothing below the settings sees them.
mveq_include_case(seen settings/settings_text.h mveq_curves)
mveq_include_case(hidden settings/settings_store.h mveq_curves)
mveq_include_case(hidden settings/regedit_file.h mveq_curves)
mveq_include_case(hidden settings/stored_settings.h mveq_engine)
mveq_include_case(hidden settings/settings_text.h mveq_autoeq)
# The window's geometry knows no plug-in record.
mveq_include_case(hidden plugin/dsp_module.h mveq_ui_geometry)
# The host's portable parts: its WAV files do not see its report, nor the report the store.
mveq_include_case(seen host/wav_stream.h mveq_host_io)
mveq_include_case(hidden host/band_response.h mveq_host_io)
mveq_include_case(hidden settings/settings_store.h mveq_host_core)
if(WIN32)
  # The host and the settings program read the key through its values, never into the
  # plug-in's shared settings.
  mveq_include_case(seen settings/registry_values.h mveq_registry_values)
  mveq_include_case(hidden settings/settings_store.h mveq_registry_values)
  get_target_property(host_libraries mveq_host LINK_LIBRARIES)
  mveq_include_case(hidden settings/settings_store.h mveq_host ${host_libraries})
  mveq_include_case(hidden settings/settings_store.h mveq_settings_program)
endif()
