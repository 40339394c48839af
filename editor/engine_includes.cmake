# Fails when a file of the script engine (engine/) or of the model it works on
# (model/: the editor state's engine part, tabs, the block store and editor
# blocks, user-block definitions, the console) includes a header of the
# interface: includes run from the interface to the engine and the model,
# never back. What the engine asks of the interface goes through the hooks the
# editor installs (zt_vm_hooks).
#
# The interface's headers are those of the editor's folder and of every folder
# in it but engine/ and model/ (the interface's rooms, agent/ and modules/). One module header is a record the tab holds and nothing more; the
# model may include it, and it is checked as a model header in turn. Since
# every header the engine or the model may include from the editor is itself
# checked, no interface header comes in through them either.
# The engine and the model name no zt_editor either, the interface's record.
# Run with -DEDITOR_DIR=<editor folder> -DSTAMP=<file written when clean>.
set(MODEL_RECORDS modules/zt_imgedit_doc.h)
file(GLOB interface_headers RELATIVE ${EDITOR_DIR} ${EDITOR_DIR}/*.h ${EDITOR_DIR}/*/*.h)
list(FILTER interface_headers EXCLUDE REGEX "^(engine|model)/")
set(interface_names "")
foreach(header ${interface_headers})
  list(FIND MODEL_RECORDS ${header} record)
  if(record EQUAL -1)
    get_filename_component(name ${header} NAME)
    list(APPEND interface_names ${name})
  endif()
endforeach()
set(checked_files "")
foreach(record ${MODEL_RECORDS})
  list(APPEND checked_files ${EDITOR_DIR}/${record})
endforeach()
file(GLOB engine_and_model_files ${EDITOR_DIR}/engine/*.h ${EDITOR_DIR}/engine/*.cpp ${EDITOR_DIR}/model/*.h
  ${EDITOR_DIR}/model/*.cpp)
list(APPEND checked_files ${engine_and_model_files})
set(back_arrows "")
# Engine and model code works on zt_engine alone: naming the interface's record
# (zt_editor, which begins with it) is a back-arrow as well. Comments may name it.
foreach(source ${engine_and_model_files})
  file(STRINGS ${source} lines REGEX "zt_editor([^A-Za-z0-9_]|$)")
  foreach(line ${lines})
    string(REGEX REPLACE "//.*" "" code "${line}")
    if(code MATCHES "(^|[^A-Za-z0-9_])zt_editor([^A-Za-z0-9_.]|$)")
      file(RELATIVE_PATH from ${EDITOR_DIR} ${source})
      list(APPEND back_arrows "${from} -> zt_editor")
      break()
    endif()
  endforeach()
endforeach()
foreach(source ${checked_files})
  file(STRINGS ${source} includes REGEX "^#include \"[^\"]+\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
    get_filename_component(name ${included} NAME)
    list(FIND interface_names ${name} in_interface)
    if(NOT in_interface EQUAL -1)
      file(RELATIVE_PATH from ${EDITOR_DIR} ${source})
      list(APPEND back_arrows "${from} -> ${name}")
    endif()
  endforeach()
endforeach()
if(back_arrows)
  list(JOIN back_arrows "\n  " shown)
  message(FATAL_ERROR "the script engine or the model includes interface headers or names zt_editor:\n  ${shown}\n"
    "ask the interface through a hook in zt_vm_hooks (engine/zt_vm.h) instead, or move what is needed into model/")
endif()
file(WRITE ${STAMP} "")
