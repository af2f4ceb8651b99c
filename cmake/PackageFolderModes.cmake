# Run by cpack once the package's files are staged, before they are packed: every folder of the
# package is rwxr-xr-x, as a Debian package has them. The staging folders are made under the
# packer's umask, and with a strict one (077) the package's own folders, /usr/share/kestrane-viewer
# among them, were installed for root alone: started by a user, the program found no resources.
file(GLOB_RECURSE kpv_folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(kpv_folder IN ITEMS "${CPACK_TEMPORARY_DIRECTORY}" LISTS kpv_folders)
  if(IS_DIRECTORY "${kpv_folder}" AND NOT IS_SYMLINK "${kpv_folder}")
    file(CHMOD "${kpv_folder}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
