# Run by cpack once the package's files are staged, before they are packed: what a Debian package
# has beside the program's own files. Set in Package.cmake: CPACK_KPV_COPYRIGHT (the copyright
# file to ship).
set(kpv_usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# The copyright file every package carries in its documentation folder.
file(COPY "${CPACK_KPV_COPYRIGHT}" DESTINATION "${kpv_usr}/share/doc/${CPACK_PACKAGE_NAME}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Manual pages compressed, as the manual reader of the distribution expects them (without the
# name and time in the header, so the package is the same from one build to the next).
file(GLOB kpv_manual_pages "${kpv_usr}/share/man/man*/*.[1-9]")
foreach(kpv_page IN LISTS kpv_manual_pages)
  execute_process(COMMAND gzip -9nf "${kpv_page}" RESULT_VARIABLE kpv_gzip)
  if(NOT kpv_gzip EQUAL 0)
    message(FATAL_ERROR "Could not compress ${kpv_page}")
  endif()
endforeach()

# Every folder of the package is rwxr-xr-x, as a Debian package has them. The staging folders are
# made under the packer's umask, and with a strict one (077) the package's own folders,
# /usr/share/kestrane-viewer among them, were installed for root alone: started by a user, the
# program found no resources.
file(GLOB_RECURSE kpv_folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(kpv_folder IN ITEMS "${CPACK_TEMPORARY_DIRECTORY}" LISTS kpv_folders)
  if(IS_DIRECTORY "${kpv_folder}" AND NOT IS_SYMLINK "${kpv_folder}")
    file(CHMOD "${kpv_folder}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
