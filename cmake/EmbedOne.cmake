# Writes one GLSL file as a raw string literal (used by EmbedShaders.cmake).
file(READ "${IN}" text)
string(FIND "${text}" ")GLSL\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw-string delimiter )GLSL\"")
endif()
file(WRITE "${OUT}" "// Generated from ${IN}\n#include \"${HEADER}\"\nnamespace ${NS} {\nconst char* const ${SYMBOL} = R\"GLSL(${text})GLSL\";\n}\n")
