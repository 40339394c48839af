# Fails when an include of the interface runs against the order of its rooms.
# The rooms are the folders of the interface, lowest first; the files at the
# top of the editor's folder (the editor record, the frame, the main window)
# are the room "top", above all of them. A file may include the headers of its
# own room and of the rooms its room's list names, and every list names only
# lower rooms, so arrows run one way. Includes of the model, the engine, the
# agent's tools, the modules and everything outside the editor are not
# arrows between rooms (engine_includes.cmake checks the model and the engine).
#
# The editor record (zt_editor_internal.h) holds the state of every room: it
# includes the headers that declare that state, and the code of every room
# includes it. It sits between the two: no header it includes may include it.
#
# Arrows that still run up are listed below, each with its reason; a listed
# arrow that no longer exists fails too, so the list only shrinks.
# Run with -DEDITOR_DIR=<editor folder> -DSTAMP=<file written when clean>.
set(ROOMS widgets a11y canvas palette userblocks codetab files dialogs panels input top)
set(MAY_INCLUDE_widgets "")
set(MAY_INCLUDE_a11y widgets)
set(MAY_INCLUDE_canvas widgets a11y)
set(MAY_INCLUDE_palette widgets a11y canvas)
set(MAY_INCLUDE_userblocks widgets a11y canvas palette)
set(MAY_INCLUDE_codetab widgets a11y canvas)
set(MAY_INCLUDE_files widgets a11y canvas palette userblocks codetab)
set(MAY_INCLUDE_dialogs widgets a11y canvas palette userblocks codetab files)
set(MAY_INCLUDE_panels widgets a11y canvas palette userblocks codetab files dialogs)
set(MAY_INCLUDE_input widgets a11y canvas palette userblocks codetab files dialogs panels)
set(MAY_INCLUDE_top widgets a11y canvas palette userblocks codetab files dialogs panels input)
set(RECORD zt_editor_internal.h)

# Arrows up, as "room (or * for any room)|header|reason".
set(UP_ARROWS
  "a11y|zt_eblock_layout.h|the nodes of blocks cut their words and place their mouths by the layout's limits (ZT_LAYOUT_TEXT_MAX, ZT_LAYOUT_C_INSET)"
  "a11y|zt_libchooser.h|the scroll function of an overlay's list (zt_a11y_list_scroller), which the palette asks too, names the library chooser's"
  "a11y|zt_settings_panel.h|the scroll function of an overlay's list (zt_a11y_list_scroller) names the settings panel's"
  "widgets|zt_a11y.h|toasts are notice nodes of the accessibility tree"
  "widgets|zt_codetab.h|the active text field may be the code tab's buffer"
  "widgets|zt_editbar.h|the active text field shows the edit bar"
  "canvas|zt_palette.h|blocks take their colours and specs from the palette, and new block types make it again"
  "palette|zt_panel.h|the palette draws inside its panel: panel ids, header controls and relayout"
  "palette|zt_userblock_tab.h|an import through the scratchblocks catalogue puts the define hats it brings in force"
  "codetab|zt_commands.h|the code tab's keys open and save through the path prompt"
  "dialogs|zt_context_menu.h|an overlay that opens closes the context menu (zt_menu_close_context)")

foreach(room ${ROOMS})
  foreach(lower ${MAY_INCLUDE_${room}})
    list(FIND ROOMS ${lower} lower_at)
    list(FIND ROOMS ${room} room_at)
    if(lower_at EQUAL -1 OR NOT lower_at LESS room_at)
      message(FATAL_ERROR "room ${room} may include only lower rooms, not ${lower}")
    endif()
  endforeach()
endforeach()

# Every folder of the editor is a room or one of the parts below the rooms'
# order, so that a new folder is never left out of the check.
set(NOT_ROOMS engine model agent modules)
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${EDITOR_DIR} ${EDITOR_DIR}/*)
foreach(folder ${folders})
  if(IS_DIRECTORY ${EDITOR_DIR}/${folder})
    list(FIND ROOMS ${folder} is_room)
    list(FIND NOT_ROOMS ${folder} is_other)
    if(is_room EQUAL -1 AND is_other EQUAL -1)
      message(FATAL_ERROR "editor/${folder} is no room of room_includes.cmake: give it its place in ROOMS")
    endif()
  endif()
endforeach()

# Every file of the rooms and of the top, and the room of every header.
set(room_files "")
foreach(room ${ROOMS})
  if(room STREQUAL "top")
    file(GLOB files ${EDITOR_DIR}/*.h ${EDITOR_DIR}/*.cpp)
  else()
    file(GLOB files ${EDITOR_DIR}/${room}/*.h ${EDITOR_DIR}/${room}/*.cpp)
  endif()
  foreach(file ${files})
    get_filename_component(name ${file} NAME)
    set(ROOM_OF_${name} ${room})
    list(APPEND room_files ${file})
  endforeach()
endforeach()

set(faults "")
set(used_arrows "")
file(STRINGS ${EDITOR_DIR}/${RECORD} record_lines REGEX "^#include \"[^\"]+\"")
set(record_headers "")
foreach(line ${record_lines})
  string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
  list(APPEND record_headers ${included})
endforeach()
foreach(source ${room_files})
  get_filename_component(from_name ${source} NAME)
  set(from ${ROOM_OF_${from_name}})
  file(RELATIVE_PATH shown_from ${EDITOR_DIR} ${source})
  file(STRINGS ${source} includes REGEX "^#include \"[^\"]+\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
    get_filename_component(name ${included} NAME)
    set(to "${ROOM_OF_${name}}")
    if(to STREQUAL "" OR to STREQUAL from)
      continue()
    endif()
    if(name STREQUAL RECORD)
      list(FIND record_headers ${from_name} in_record)
      if(NOT in_record EQUAL -1)
        list(APPEND faults "${shown_from} -> ${name} (the record includes this header)")
      endif()
      continue()
    endif()
    list(FIND MAY_INCLUDE_${from} ${to} allowed)
    if(NOT allowed EQUAL -1)
      continue()
    endif()
    set(listed "")
    foreach(arrow ${UP_ARROWS})
      string(REPLACE "|" ";" parts "${arrow}")
      list(GET parts 0 arrow_room)
      list(GET parts 1 arrow_header)
      if(arrow_header STREQUAL name AND (arrow_room STREQUAL "*" OR arrow_room STREQUAL from))
        set(listed "${arrow_room}|${arrow_header}")
        break()
      endif()
    endforeach()
    if(listed)
      list(APPEND used_arrows "${listed}")
    else()
      list(APPEND faults "${shown_from} -> ${to}/${name}")
    endif()
  endforeach()
endforeach()
foreach(arrow ${UP_ARROWS})
  string(REPLACE "|" ";" parts "${arrow}")
  list(GET parts 0 arrow_room)
  list(GET parts 1 arrow_header)
  list(FIND used_arrows "${arrow_room}|${arrow_header}" used)
  if(used EQUAL -1)
    list(APPEND faults "listed arrow ${arrow_room} -> ${arrow_header} no longer exists: take it off the list")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n  " shown)
  message(FATAL_ERROR "includes of the interface run up its rooms:\n  ${shown}\n"
    "move the declaration to the lower room or declare what is needed ahead, "
    "or name the room in the including room's list when it is lower (room_includes.cmake)")
endif()
file(WRITE ${STAMP} "")
