# Fails when a file of the script engine (engine/) includes a header of the
# interface: includes run from the interface to the engine, never back. The
# engine reads the editor's state, its block stores, user-block definitions
# and the console, named in ENGINE_READS; anything else it asks of the
# interface goes through the hooks the editor installs (zt_vm_hooks).
# Run with -DEDITOR_DIR=<editor folder> -DSTAMP=<file written when clean>.
set(ENGINE_READS zt_editor.h zt_editor_internal.h zt_eblock.h zt_eblock_json.h zt_userblock.h
  zt_userblock_internal.h zt_console.h)
file(GLOB interface_headers RELATIVE ${EDITOR_DIR} ${EDITOR_DIR}/*.h ${EDITOR_DIR}/modules/*.h ${EDITOR_DIR}/agent/*.h)
set(interface_names "")
foreach(header ${interface_headers})
  get_filename_component(name ${header} NAME)
  list(APPEND interface_names ${name})
endforeach()
file(GLOB engine_files ${EDITOR_DIR}/engine/*.h ${EDITOR_DIR}/engine/*.cpp)
set(back_arrows "")
foreach(source ${engine_files})
  file(STRINGS ${source} includes REGEX "^#include \"[^\"]+\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
    get_filename_component(name ${included} NAME)
    list(FIND interface_names ${name} in_interface)
    list(FIND ENGINE_READS ${name} read)
    if(NOT in_interface EQUAL -1 AND read EQUAL -1)
      get_filename_component(from ${source} NAME)
      list(APPEND back_arrows "${from} -> ${name}")
    endif()
  endforeach()
endforeach()
if(back_arrows)
  list(JOIN back_arrows "\n  " shown)
  message(FATAL_ERROR "the script engine includes interface headers:\n  ${shown}\n"
    "ask the interface through a hook in zt_vm_hooks (engine/zt_vm.h) instead")
endif()
file(WRITE ${STAMP} "")
