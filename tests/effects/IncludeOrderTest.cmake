# Embeds small fixtures with EmbedOne.cmake: a name in both the own and the
# shared folder comes from the own one, a name only in the shared folder from
# there, and a name in neither stops the build.
file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/own/a.frag.glsl" "#include \"both.glsl\"\n#include \"shared_only.glsl\"\nvoid main() {}\n")
file(WRITE "${WORK}/own/both.glsl" "// own both\n")
file(WRITE "${WORK}/shared/both.glsl" "// shared both\n")
file(WRITE "${WORK}/shared/shared_only.glsl" "// shared only\n")
file(WRITE "${WORK}/own/missing.frag.glsl" "#include \"nowhere.glsl\"\n")

function(embed in out result)
  execute_process(COMMAND ${CMAKE_COMMAND} -DIN=${in} -DOUT=${out} -DSYMBOL=s -DNS=t -DHEADER=t.h
                          -DSHARED_DIR=${WORK}/shared -P ${EMBED}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  set(${result} ${rc} PARENT_SCOPE)
endfunction()

embed("${WORK}/own/a.frag.glsl" "${WORK}/a.cpp" rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "embedding a.frag.glsl failed")
endif()
file(READ "${WORK}/a.cpp" text)
string(FIND "${text}" "R\"GLSL(// own both\n\n// shared only\n\nvoid main() {}\n)GLSL\"" at)
if(at EQUAL -1)
  message(FATAL_ERROR "wrong text for a.frag.glsl:\n${text}")
endif()

embed("${WORK}/own/missing.frag.glsl" "${WORK}/missing.cpp" rc)
if(rc EQUAL 0 OR EXISTS "${WORK}/missing.cpp")
  message(FATAL_ERROR "an include found in neither folder did not stop the embedding")
endif()
