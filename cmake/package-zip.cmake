# CPack's package step (External generator): zips the staged files into the release zip, the
# binaries stripped, and their debug information into the symbols zip, and writes SHA256SUMS
# for both beside them. The same commit gives the same bytes: the files go in the order of the
# generated list, every time stamp is SOURCE_DATE_EPOCH, and the permissions are those the
# install rules set, whatever the umask.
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

# The shipped binaries lose their debug information and symbols to one file each beside
# them, <binary>.debug, which the symbols zip holds. A .gnu_debuglink names that file in the
# binary, and both keep the build id of the link, so a debugger pairs them.
set(symbols_dir "${staging}-symbols")
file(REMOVE_RECURSE "${symbols_dir}")
file(MAKE_DIRECTORY "${symbols_dir}")
# objcopy writes the time into a PE header unless SOURCE_DATE_EPOCH names one: 0, as the link
# (--no-insert-timestamp) left it.
set(objcopy "${CPACK_MVEQ_CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=0 "${CPACK_MVEQ_OBJCOPY}")
set(symbol_files "")
foreach(file ${files})
  if(NOT file MATCHES "\\.(exe|dll)$")
    continue()
  endif()
  execute_process(
    COMMAND ${objcopy} --only-keep-debug "${staging}/${file}" "${file}.debug"
    COMMAND_ERROR_IS_FATAL ANY WORKING_DIRECTORY "${symbols_dir}")
  execute_process(
    COMMAND ${objcopy} --strip-all "--add-gnu-debuglink=${file}.debug"
            "${staging}/${file}"
    COMMAND_ERROR_IS_FATAL ANY WORKING_DIRECTORY "${symbols_dir}")
  file(CHMOD "${symbols_dir}/${file}.debug" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND symbol_files "${file}.debug")
endforeach()

set(dist "${CPACK_MVEQ_DIST_DIR}")
set(name "${CPACK_PACKAGE_FILE_NAME}.zip")
set(symbols_name "${CPACK_PACKAGE_FILE_NAME}-symbols.zip")
file(MAKE_DIRECTORY "${dist}")
# dist/ holds one release: its two zips and the checksum file that names them.
file(GLOB old_zips "${dist}/${CPACK_PACKAGE_NAME}-*-win32.zip"
                   "${dist}/${CPACK_PACKAGE_NAME}-*-win32-symbols.zip")
file(REMOVE ${old_zips} "${dist}/SHA256SUMS")

# zip(NAME FOLDER FILES...): the files of FOLDER, in the given order, into dist/NAME.
function(zip name folder)
  execute_process(
    # The zip's DOS times are local times: UTC, so that the builder's time zone does not show.
    COMMAND "${CPACK_MVEQ_CMAKE_COMMAND}" -E env TZ=UTC
            "SOURCE_DATE_EPOCH=${CPACK_MVEQ_SOURCE_DATE_EPOCH}"
            "${CPACK_MVEQ_CMAKE_COMMAND}" -E tar cf "${dist}/${name}" --format=zip -- ${ARGN}
    WORKING_DIRECTORY "${folder}"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not write ${dist}/${name}")
  endif()
  file(SHA256 "${dist}/${name}" sum)
  file(APPEND "${dist}/SHA256SUMS" "${sum}  ${name}\n")
  message(STATUS "package: ${dist}/${name}")
  message(STATUS "sha256:  ${sum}")
endfunction()
zip("${name}" "${staging}" ${files})
zip("${symbols_name}" "${symbols_dir}" ${symbol_files})
