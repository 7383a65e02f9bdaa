# Turns GLSL files into C++ string constants at build time, so the .glsl file
# stays what people read and edit.
#   orv_embed_shaders(<target> NAMESPACE <ns> HEADER <name.h> FILES <files...>
#                     [OUT_DIR <dir>])
# Each file becomes `<ns>::<symbol>`, symbol = file name without ".glsl",
# with '.' and '-' turned into '_' (mask.frag.glsl -> mask_frag). Each file
# depends on all of them and on the shared effect helpers, since any may be
# #included by another. The header and sources go to OUT_DIR (default
# <current binary dir>/embedded), which the target gets as include path.

# Where `#include` looks after the including file's own folder.
set(ORV_SHADER_SHARED_DIR "${CMAKE_CURRENT_LIST_DIR}/../framework/shaders/effect")
cmake_path(NORMAL_PATH ORV_SHADER_SHARED_DIR)

function(orv_embed_shaders target)
  cmake_parse_arguments(ARG "" "NAMESPACE;HEADER;OUT_DIR" "FILES" ${ARGN})
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/embedded")
  if(ARG_OUT_DIR)
    set(out_dir "${ARG_OUT_DIR}")
  endif()
  file(GLOB shared CONFIGURE_DEPENDS "${ORV_SHADER_SHARED_DIR}/*.glsl")
  file(MAKE_DIRECTORY "${out_dir}")
  set(header "${out_dir}/${ARG_HEADER}")
  set(decls "")
  set(sources "")
  foreach(file IN LISTS ARG_FILES)
    get_filename_component(name "${file}" NAME)
    string(REGEX REPLACE "\\.glsl$" "" symbol "${name}")
    string(REGEX REPLACE "[.-]" "_" symbol "${symbol}")
    set(cpp "${out_dir}/${symbol}.cpp")
    add_custom_command(
      OUTPUT "${cpp}"
      COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${cpp} -DSYMBOL=${symbol}
              -DNS=${ARG_NAMESPACE} -DHEADER=${ARG_HEADER} -DSHARED_DIR=${ORV_SHADER_SHARED_DIR}
              -P "${PROJECT_SOURCE_DIR}/cmake/EmbedOne.cmake"
      DEPENDS ${ARG_FILES} ${shared} "${PROJECT_SOURCE_DIR}/cmake/EmbedOne.cmake"
      COMMENT "Embedding ${name}"
      VERBATIM)
    list(APPEND sources "${cpp}")
    string(APPEND decls "extern const char* const ${symbol};\n")
  endforeach()
  set(content "// Generated from the .glsl files; edit those instead.\n#pragma once\nnamespace ${ARG_NAMESPACE} {\n${decls}}\n")
  if(EXISTS "${header}")
    file(READ "${header}" old)
  else()
    set(old "")
  endif()
  if(NOT old STREQUAL content)
    file(WRITE "${header}" "${content}")
  endif()
  target_sources(${target} PRIVATE ${sources})
  target_include_directories(${target} PUBLIC "${out_dir}")
endfunction()
