# A library's headers are seen only by the targets that link it. Each library gets an include
# root of its own in the build folder that holds links to exactly its headers
# (include-roots/mveq_settings_text/settings/settings_text.h -> settings/settings_text.h), so
# that "settings/settings_text.h" resolves for a target linking mveq_settings_text while
# "settings/settings_store.h" beside it does not, and an include that crosses a layer the wrong
# way (ui/ including plugin/, curves/ including the registry store) does not compile. A header
# belongs to one library. Reached through a root, a header finds by plain name only the headers
# of its own library beside it: it names another library's by folder and name.

# mveq_library_headers(target scope folder header...): the headers of `folder` that `target`
# owns, seen by `target` and (with scope PUBLIC or INTERFACE) by what links it. One call per
# library and folder: a call drops the links of the folder's headers it does not name.
function(mveq_library_headers target scope folder)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  set(links "")
  foreach(header ${ARGN})
    set(source ${CMAKE_SOURCE_DIR}/${folder}/${header})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "${target}: there is no header ${folder}/${header}")
    endif()
    get_property(owner GLOBAL PROPERTY mveq_header_owner_${folder}/${header})
    if(owner AND NOT owner STREQUAL target)
      message(FATAL_ERROR "${folder}/${header} belongs to ${owner}, so not to ${target} too")
    endif()
    set_property(GLOBAL PROPERTY mveq_header_owner_${folder}/${header} ${target})

    set(link ${root}/${folder}/${header})
    list(APPEND links ${link})
    set(link_target "")
    if(IS_SYMLINK ${link})
      file(READ_SYMLINK ${link} link_target)
    endif()
    if(NOT link_target STREQUAL source)  # new, or the tree has moved
      file(REMOVE ${link})
      file(MAKE_DIRECTORY ${root}/${folder})
      file(CREATE_LINK ${source} ${link} SYMBOLIC)
    endif()
  endforeach()
  # A header that has left the library (moved, removed) leaves its link behind otherwise.
  file(GLOB present ${root}/${folder}/*)
  foreach(link ${present})
    if(NOT IS_DIRECTORY ${link} AND NOT link IN_LIST links)
      file(REMOVE ${link})
    endif()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# mveq_folder_headers(target scope folder): every header of a folder that holds one library.
function(mveq_folder_headers target scope folder)
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/${folder}
       ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  mveq_library_headers(${target} ${scope} ${folder} ${headers})
endfunction()
