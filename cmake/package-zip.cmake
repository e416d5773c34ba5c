# CPack's package step (External generator): zips the staged files into the release zip and
# writes SHA256SUMS beside it. The same commit gives the same bytes: the files go in the
# order of the generated list, every time stamp is SOURCE_DATE_EPOCH, and the permissions
# are those the install rules set, whatever the umask.
set(staging "${CPACK_TEMPORARY_DIRECTORY}")
file(STRINGS "${CPACK_MVEQ_FILE_LIST}" files)

# The zip holds exactly the list: anything else staged is a mistake in the install rules.
file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE "${staging}" "${staging}/*")
set(expected ${files})
list(SORT expected)
list(SORT staged)
if(NOT staged STREQUAL expected)
  message(FATAL_ERROR "staged files (${staged}) differ from the package list (${expected})")
endif()

set(dist "${CPACK_MVEQ_DIST_DIR}")
set(name "${CPACK_PACKAGE_FILE_NAME}.zip")
set(zip "${dist}/${name}")
file(MAKE_DIRECTORY "${dist}")
# dist/ holds one release: its zip and the checksum file that names it.
file(GLOB old_zips "${dist}/${CPACK_PACKAGE_NAME}-*-win32.zip")
file(REMOVE ${old_zips} "${dist}/SHA256SUMS")

execute_process(
  # The zip's DOS times are local times: UTC, so that the builder's time zone does not show.
  COMMAND "${CPACK_MVEQ_CMAKE_COMMAND}" -E env TZ=UTC
          "SOURCE_DATE_EPOCH=${CPACK_MVEQ_SOURCE_DATE_EPOCH}"
          "${CPACK_MVEQ_CMAKE_COMMAND}" -E tar cf "${zip}" --format=zip -- ${files}
  WORKING_DIRECTORY "${staging}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not write ${zip}")
endif()

file(SHA256 "${zip}" sum)
file(WRITE "${dist}/SHA256SUMS" "${sum}  ${name}\n")
message(STATUS "package: ${zip}")
message(STATUS "sha256:  ${sum}")
