# Run by `cmake --install` once every file is in place: the folders this install made (those
# InstallNewFolders.cmake listed before the first file went in) are opened to every user, as the
# files in them are. A folder is made under the umask of whoever installs, and with a strict one
# (077, which sudo keeps from its caller) the resources, the menu entry and the icons were root's
# alone: started by a user, the program found none of its resources and the menus showed nothing.
# Folders that were there before keep their modes. Set by the caller: KPV_NEW_FOLDERS_FILE.
if(NOT EXISTS "${KPV_NEW_FOLDERS_FILE}")
  return()
endif()
file(STRINGS "${KPV_NEW_FOLDERS_FILE}" kpv_made_folders ENCODING UTF-8)
foreach(kpv_folder IN LISTS kpv_made_folders)
  set(kpv_path "$ENV{DESTDIR}${kpv_folder}")
  if(NOT kpv_folder STREQUAL "" AND IS_DIRECTORY "${kpv_path}" AND NOT IS_SYMLINK "${kpv_path}")
    file(CHMOD "${kpv_path}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
