# Run by `cmake --install`: writes the desktop entry for the prefix being installed to and
# installs it. Set by the caller: KPV_DESKTOP_TEMPLATE, KPV_DESKTOP_OUTPUT, KPV_BINDIR,
# KPV_DATADIR, KPV_MIME_TYPES.
# A relative prefix is installed to from the current folder, and so is named in the entry: the
# menus run nothing by a relative path and list no entry whose TryExec they cannot find.
get_filename_component(kpv_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(kpv_bin "${kpv_prefix}/${KPV_BINDIR}/kestrane-viewer")
# The Exec key holds the path as one argument. A path with none of the entry format's reserved
# characters is written bare: the generic opener of desktops without a session of their own takes
# the key's first word as the program's name, quotes and all, and ran nothing for a quoted one.
# Otherwise it is quoted: inside the quotes ", `, $ and \ take a backslash, then the entry format
# doubles every backslash once more. A percent sign is written twice either way.
string(REPLACE "%" "%%" kpv_exec "${kpv_bin}")
if(kpv_bin MATCHES "[] \t\n\"'\\><~|&;$*?#()`[]")
  string(REPLACE "\\" "\\\\" kpv_exec "${kpv_exec}")
  string(REPLACE "\"" "\\\"" kpv_exec "${kpv_exec}")
  string(REPLACE "`" "\\`" kpv_exec "${kpv_exec}")
  string(REPLACE "$" "\\$" kpv_exec "${kpv_exec}")
  string(REPLACE "\\" "\\\\" kpv_exec "${kpv_exec}")
  set(kpv_exec "\"${kpv_exec}\"")
endif()
set(KPV_DESKTOP_EXEC "${kpv_exec}")
set(KPV_TRY_EXEC "${kpv_bin}")
configure_file("${KPV_DESKTOP_TEMPLATE}" "${KPV_DESKTOP_OUTPUT}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${KPV_DATADIR}/applications" TYPE FILE FILES "${KPV_DESKTOP_OUTPUT}")
# A direct install tells the desktop's menus at once; a staged one (DESTDIR, a package) leaves
# that to the package manager.
if("$ENV{DESTDIR}" STREQUAL "")
  find_program(kpv_update_desktop update-desktop-database)
  if(kpv_update_desktop)
    execute_process(COMMAND "${kpv_update_desktop}" -q "${CMAKE_INSTALL_PREFIX}/${KPV_DATADIR}/applications"
                    RESULT_VARIABLE kpv_ignored OUTPUT_QUIET ERROR_QUIET)
  endif()
  # A cache of the icon theme that was there before (another program's install made it) counts as
  # up to date while the theme's folder is no newer, which new icons in folders already there do not
  # change: the menus found no icon. It is made anew, or, without the tool, marked out of date.
  set(kpv_icons "${kpv_prefix}/${KPV_DATADIR}/icons/hicolor")
  if(EXISTS "${kpv_icons}/icon-theme.cache")
    find_program(kpv_update_icons gtk-update-icon-cache)
    set(kpv_icons_updated 1)
    if(kpv_update_icons)
      execute_process(COMMAND "${kpv_update_icons}" -q -t -f "${kpv_icons}"
                      RESULT_VARIABLE kpv_icons_updated OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(NOT kpv_icons_updated EQUAL 0)
      file(TOUCH_NOCREATE "${kpv_icons}")
    endif()
  endif()
endif()
