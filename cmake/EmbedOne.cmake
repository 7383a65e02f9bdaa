# Writes one GLSL file as a raw string literal (used by EmbedShaders.cmake).
# A line `#include "name.glsl"` is replaced by that file, looked up first in
# the including file's own folder, then in SHARED_DIR (the helpers effects
# share, framework/shaders/effect), so passes and effects can share functions
# while GL still gets one whole text.
file(READ "${IN}" text)
get_filename_component(dir "${IN}" DIRECTORY)
string(REGEX MATCHALL "#include \"[^\"]+\"" includes "${text}")
foreach(line IN LISTS includes)
  string(REGEX REPLACE "#include \"([^\"]+)\"" "\\1" name "${line}")
  if(EXISTS "${dir}/${name}")
    set(found "${dir}/${name}")
  elseif(DEFINED SHARED_DIR AND EXISTS "${SHARED_DIR}/${name}")
    set(found "${SHARED_DIR}/${name}")
  else()
    message(FATAL_ERROR "${IN} includes ${name}, which is neither in ${dir} nor in ${SHARED_DIR}")
  endif()
  file(READ "${found}" piece)
  string(REPLACE "${line}" "${piece}" text "${text}")
endforeach()
string(FIND "${text}" ")GLSL\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw-string delimiter )GLSL\"")
endif()
file(WRITE "${OUT}" "// Generated from ${IN}\n#include \"${HEADER}\"\nnamespace ${NS} {\nconst char* const ${SYMBOL} = R\"GLSL(${text})GLSL\";\n}\n")
