# Writes one GLSL file as a raw string literal (used by EmbedShaders.cmake).
# A line `#include "name.glsl"` is replaced by that file from the same
# folder, so passes can share functions while GL still gets one whole text.
file(READ "${IN}" text)
get_filename_component(dir "${IN}" DIRECTORY)
string(REGEX MATCHALL "#include \"[^\"]+\"" includes "${text}")
foreach(line IN LISTS includes)
  string(REGEX REPLACE "#include \"([^\"]+)\"" "\\1" name "${line}")
  if(NOT EXISTS "${dir}/${name}")
    message(FATAL_ERROR "${IN} includes ${name}, which is not in ${dir}")
  endif()
  file(READ "${dir}/${name}" piece)
  string(REPLACE "${line}" "${piece}" text "${text}")
endforeach()
string(FIND "${text}" ")GLSL\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw-string delimiter )GLSL\"")
endif()
file(WRITE "${OUT}" "// Generated from ${IN}\n#include \"${HEADER}\"\nnamespace ${NS} {\nconst char* const ${SYMBOL} = R\"GLSL(${text})GLSL\";\n}\n")
