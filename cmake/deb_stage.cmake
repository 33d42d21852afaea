# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staging trees of the Debian
# packages, before it builds them: what Debian wants of a package that a
# plain installation has no use for.  Each package gets
# /usr/share/doc/PACKAGE/copyright and changelog.gz (cmake/debian/), and
# its manual pages are compressed, the pages that only source another
# (".so man3/kestrel.3") turned into symbolic links to it.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

function(gzip_best file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "deb_stage: cannot compress ${file}")
  endif()
endfunction()

foreach(entry IN LISTS CPACK_KESTREL_DEB_COMPONENTS)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 component)
  list(GET entry 1 package)
  set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")
  if(NOT IS_DIRECTORY "${root}")
    continue()
  endif()
  set(doc "${root}/share/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  file(COPY "${CPACK_KESTREL_DEBIAN_DIR}/copyright" "${CPACK_KESTREL_DEBIAN_DIR}/changelog" DESTINATION "${doc}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  gzip_best("${doc}/changelog")

  file(GLOB_RECURSE pages LIST_DIRECTORIES false "${root}/share/man/*")
  foreach(page IN LISTS pages)
    if(IS_SYMLINK "${page}" OR page MATCHES "\\.gz$")
      continue()
    endif()
    file(STRINGS "${page}" lines LIMIT_COUNT 2)
    list(LENGTH lines count)
    if(count EQUAL 1 AND lines MATCHES "^\\.so man([0-9a-z]+)/(.+)$")
      # A page that only sources another: a link to that one.
      get_filename_component(dir "${page}" DIRECTORY)
      get_filename_component(section_dir "${dir}" NAME)
      set(target "${CMAKE_MATCH_2}.gz")
      if(NOT section_dir STREQUAL "man${CMAKE_MATCH_1}")
        set(target "../man${CMAKE_MATCH_1}/${target}")
      endif()
      file(REMOVE "${page}")
      file(CREATE_LINK "${target}" "${page}.gz" SYMBOLIC)
    else()
      gzip_best("${page}")
    endif()
  endforeach()
endforeach()
