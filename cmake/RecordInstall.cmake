# `make install`, once the files are in place: keeps the list of what this install wrote, with the
# staging root it went under, for `make uninstall`. The build's own manifest is not enough: every
# later install of the build tree writes it anew, the package's too (to its own staging root,
# under /usr), and a staged install's list names the files without their root.
# The folders the install made (InstallNewFolders.cmake listed them) follow as "folder=" lines.
# Usage: [DESTDIR=<root>] cmake -DMANIFEST=<build>/install_manifest.txt [-DNEW_FOLDERS=<list>]
#        -DRECORD=<file> -P RecordInstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "The install wrote no list of its files: ${MANIFEST} does not exist.")
endif()
set(kpv_root "$ENV{DESTDIR}")
if(NOT kpv_root STREQUAL "")
  get_filename_component(kpv_root "${kpv_root}" ABSOLUTE)
endif()
file(READ "${MANIFEST}" kpv_files)
set(kpv_folders "")
if(NEW_FOLDERS AND EXISTS "${NEW_FOLDERS}")
  file(STRINGS "${NEW_FOLDERS}" kpv_new_folders ENCODING UTF-8)
  foreach(kpv_folder IN LISTS kpv_new_folders)
    if(NOT kpv_folder STREQUAL "")
      string(APPEND kpv_folders "folder=${kpv_folder}\n")
    endif()
  endforeach()
endif()
# An install over an earlier one into the same root (an update) finds the earlier one's folders
# there and makes none: the folders the earlier install made that hold files of this one are
# still this install's to remove once empty, where an uninstall after the update left them all.
if(EXISTS "${RECORD}")
  file(STRINGS "${RECORD}" kpv_earlier ENCODING UTF-8)
  list(POP_FRONT kpv_earlier kpv_earlier_root)
  if(kpv_earlier_root STREQUAL "root=${kpv_root}")
    foreach(kpv_line IN LISTS kpv_earlier)
      if(kpv_line MATCHES "^folder=(/.*)$")
        string(FIND "\n${kpv_files}" "\n${CMAKE_MATCH_1}/" kpv_at)
        string(FIND "\n${kpv_folders}" "\n${kpv_line}\n" kpv_listed)
        if(kpv_at GREATER_EQUAL 0 AND kpv_listed EQUAL -1)
          string(APPEND kpv_folders "${kpv_line}\n")
        endif()
      endif()
    endforeach()
  endif()
endif()
file(WRITE "${RECORD}.new" "root=${kpv_root}\n${kpv_files}\n${kpv_folders}")
file(RENAME "${RECORD}.new" "${RECORD}")
