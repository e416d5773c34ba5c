# The release: version information in every shipped binary, binaries that are the same bytes
# whenever the same commit is built, and the zip a user downloads (dist/, through CPack's
# package target). Included from the root before any target exists; the wiring that needs
# the shipped targets runs once the whole tree has defined them.

# What a user gets: one line per shipped program or library, with the description that
# Explorer shows.
set(MVEQ_SHIPPED_TARGETS "")
macro(mveq_ship target description)
  list(APPEND MVEQ_SHIPPED_TARGETS ${target})
  set(MVEQ_DESCRIPTION_${target} "${description}")
endmacro()
mveq_ship(dsp_mveq "Mirovane Equalizer DSP plug-in")
mveq_ship(mveq_host "Mirovane Equalizer test host: a WAV file through the plug-in")
mveq_ship(mveq_validate "Mirovane Equalizer validator: the plug-in as a host sees it")
mveq_ship(mveq_settings "Mirovane Equalizer settings: show, set, fit, export and import")
mveq_ship(mveq_tuner "Mirovane Equalizer Tuner: find, fit, compare and undo a headphone correction")

set(MVEQ_PRODUCT_NAME "Mirovane Equalizer")
set(MVEQ_COMPANY_NAME "Mirovane")
set(MVEQ_DIST_DIR "${CMAKE_SOURCE_DIR}/dist" CACHE PATH "Where the release zip and SHA256SUMS go")

# --- Version -------------------------------------------------------------------------------
# A release is the commit tagged v<project version>: its version is the project version.
# Any other build says how far it is from the last release tag (or from the first commit),
# which commit it is, and whether the tree had changes: 1.0.0-12-g0123456789[-dirty]. The
# fourth field of the numeric file version carries that count.
find_package(Git QUIET)
# git(OUT args...): OUT is git's output in the source tree; `failed` its exit status.
macro(git out)
  execute_process(COMMAND ${GIT_EXECUTABLE} ${ARGN} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE ${out} RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endmacro()

function(mveq_describe_version)
  set(version "${PROJECT_VERSION}-nogit")
  set(count 0)
  if(GIT_FOUND AND EXISTS "${CMAKE_SOURCE_DIR}/.git")
    # A fixed abbreviation, so that clones holding more objects name the commit alike.
    git(describe describe --tags --match "v[0-9]*" --long --dirty --abbrev=10)
    if(failed)  # no release tagged yet
      git(count rev-list --count HEAD)
      git(hash rev-parse --short=10 HEAD)
      git(ignored diff-index --quiet HEAD --)
      set(describe "none-${count}-g${hash}")
      if(failed)
        string(APPEND describe "-dirty")
      endif()
    endif()
    if(describe MATCHES "^(.*)-([0-9]+)-(g[0-9a-f]+)(-dirty)?$")
      set(count ${CMAKE_MATCH_2})
      if(CMAKE_MATCH_1 STREQUAL "v${PROJECT_VERSION}" AND count EQUAL 0 AND NOT CMAKE_MATCH_4)
        set(version "${PROJECT_VERSION}")
      else()
        set(version "${PROJECT_VERSION}-${count}-${CMAKE_MATCH_3}${CMAKE_MATCH_4}")
      endif()
    endif()
    # Configure again when HEAD moves, so that the version follows commits and checkouts.
    git(head_file rev-parse --git-path HEAD)
    git(branch rev-parse --symbolic-full-name HEAD)
    git(ref_file rev-parse --git-path "${branch}")
    foreach(file ${head_file} ${ref_file})
      get_filename_component(file "${file}" ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
      if(EXISTS "${file}")
        set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY
          CMAKE_CONFIGURE_DEPENDS "${file}")
      endif()
    endforeach()
  endif()
  if(count GREATER 65535)
    set(count 65535)
  endif()
  set(MVEQ_VERSION "${version}" PARENT_SCOPE)
  set(MVEQ_VERSION_FIELDS
    "${PROJECT_VERSION_MAJOR}, ${PROJECT_VERSION_MINOR}, ${PROJECT_VERSION_PATCH}, ${count}"
    PARENT_SCOPE)
endfunction()
mveq_describe_version()
message(STATUS "mveq version ${MVEQ_VERSION}")

# The archive's timestamps: the caller's SOURCE_DATE_EPOCH, else the commit's time.
set(MVEQ_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(MVEQ_SOURCE_DATE_EPOCH STREQUAL "" AND GIT_FOUND)
  git(MVEQ_SOURCE_DATE_EPOCH log -1 --format=%ct)
endif()
if(NOT MVEQ_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  set(MVEQ_SOURCE_DATE_EPOCH 315532800)  # 1980-01-01, the earliest time a zip can hold
endif()

# The copyright line of the licence is the one the binaries carry.
file(STRINGS "${CMAKE_SOURCE_DIR}/LICENSE" MVEQ_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/LICENSE" "${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt")

if(NOT WIN32)
  return()
endif()

# --- Reproducible binaries -----------------------------------------------------------------
# No link time in the PE headers, and no folder of this machine in the code (file names in
# messages): the same commit gives the same bytes in any folder.
add_link_options(-Wl,--no-insert-timestamp)
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
# Debug information for the symbols zip, which turns a crash address in a shipped binary into
# a function and a line (the zip's binaries are stripped of it: -g changes no code). The build
# id, a hash of the linked bytes in the CodeView record, ties each binary to its symbol file.
# Its file names read /src/<folder>/<file> (the last matching map wins, and the build folder
# lies inside the source tree).
add_compile_options(-g -fdebug-prefix-map=${CMAKE_SOURCE_DIR}/=/src/
                    -fdebug-prefix-map=${CMAKE_BINARY_DIR}/=/build/)
add_link_options(-Wl,--build-id)
enable_language(RC)

# --- Version resources ---------------------------------------------------------------------
# One template, filled in per binary (configure_file for the values, file(GENERATE) for the
# file name). The library's resources are all German (1031) with English texts, so its
# version block is too; our programs' is U.S. English (1033).
function(mveq_add_version_resource target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(rc_file_type VFT_DLL)
    set(rc_language "0x07, 0x01")
    set(rc_langid 0407)
  else()
    set(rc_file_type VFT_APP)
    set(rc_language "0x09, 0x01")
    set(rc_langid 0409)
  endif()
  set(rc_flags 0)
  if(NOT MVEQ_VERSION STREQUAL PROJECT_VERSION)
    set(rc_flags VS_FF_PRERELEASE)
  endif()
  set(rc_target ${target})
  set(rc_description "${MVEQ_DESCRIPTION_${target}}")
  set(rc "${CMAKE_BINARY_DIR}/version/${target}.rc")
  configure_file(${CMAKE_SOURCE_DIR}/resources/version.rc.in ${rc}.in @ONLY)
  file(GENERATE OUTPUT ${rc} INPUT ${rc}.in)
  set_source_files_properties(${rc} PROPERTIES GENERATED TRUE)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# What the programs and tests may want to know of the release, and the zip's file list.
function(mveq_write_release_files)
  set(names "")
  set(quoted "")
  foreach(target ${MVEQ_SHIPPED_TARGETS})
    string(APPEND names "$<TARGET_FILE_NAME:${target}>\n")
    string(APPEND quoted "\"$<TARGET_FILE_NAME:${target}>\", ")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package-files.txt
    CONTENT "${names}README.txt\nLICENSE.txt\n")
  string(REPLACE "\"" "\\\"" copyright "${MVEQ_COPYRIGHT}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/version/mveq_release.h CONTENT
"// Generated by cmake/packaging.cmake.
#pragma once
#define MVEQ_VERSION \"${MVEQ_VERSION}\"
#define MVEQ_RELEASE_VERSION \"${PROJECT_VERSION}\"
#define MVEQ_VERSION_FIELDS ${MVEQ_VERSION_FIELDS}
#define MVEQ_PRODUCT_NAME \"${MVEQ_PRODUCT_NAME}\"
#define MVEQ_COPYRIGHT \"${copyright}\"
#define MVEQ_SHIPPED_FILES ${quoted}
")
endfunction()

# --- Built from shipped sources --------------------------------------------------------------
# What goes into the zip is built from the shipped folders only: no library that a shipped
# binary links, directly or through another, is defined in tests/.
function(mveq_check_shipped_links target)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending library)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" library "${library}")
    if(NOT TARGET ${library} OR library IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${library})
    get_target_property(folder ${library} SOURCE_DIR)
    if(folder MATCHES "^${CMAKE_SOURCE_DIR}/tests(/|$)")
      message(FATAL_ERROR "${target} ships, but it links ${library}, which tests/ defines")
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libraries ${library} ${property})
      if(libraries)
        list(APPEND pending ${libraries})
      endif()
    endforeach()
  endwhile()
endfunction()

# --- The release zip -----------------------------------------------------------------------
# CPack stages the install rules below; cmake/package-zip.cmake zips them in a fixed order
# with fixed times and permissions, and writes SHA256SUMS beside the zip.
function(mveq_add_package)
  foreach(target ${MVEQ_SHIPPED_TARGETS})
    mveq_check_shipped_links(${target})
    mveq_add_version_resource(${target})
    install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION .)
  endforeach()
  mveq_write_release_files()

  # Plain text for Windows users: CRLF line ends.
  set(text_dir ${CMAKE_BINARY_DIR}/package-text)
  configure_file(${CMAKE_SOURCE_DIR}/docs/package-readme.txt ${text_dir}/README.txt
    @ONLY NEWLINE_STYLE CRLF)
  file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
  file(READ ${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt notices)
  file(CONFIGURE OUTPUT ${text_dir}/LICENSE.txt CONTENT "${licence}\n\n${notices}"
    @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${text_dir}/README.txt ${text_dir}/LICENSE.txt DESTINATION .)

  # Builds exactly what the zip holds (the package target itself builds everything).
  add_custom_target(mveq_shipped DEPENDS ${MVEQ_SHIPPED_TARGETS})

  set(CPACK_GENERATOR External)
  set(CPACK_EXTERNAL_ENABLE_STAGING ON)
  set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/package-zip.cmake)
  set(CPACK_PACKAGE_NAME dsp_mveq)
  set(CPACK_PACKAGE_VENDOR "${MVEQ_COMPANY_NAME}")
  set(CPACK_PACKAGE_VERSION "${MVEQ_VERSION}")
  set(CPACK_PACKAGE_FILE_NAME "dsp_mveq-${MVEQ_VERSION}-win32")
  set(CPACK_MVEQ_FILE_LIST "${CMAKE_BINARY_DIR}/package-files.txt")
  set(CPACK_MVEQ_DIST_DIR "${MVEQ_DIST_DIR}")
  set(CPACK_MVEQ_SOURCE_DATE_EPOCH "${MVEQ_SOURCE_DATE_EPOCH}")
  set(CPACK_MVEQ_CMAKE_COMMAND "${CMAKE_COMMAND}")
  set(CPACK_MVEQ_OBJCOPY "${CMAKE_OBJCOPY}")
  include(CPack)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL mveq_add_package)
