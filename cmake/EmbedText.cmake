# Makes a text file a C++ header holding it as one string constant.
# cmake -DINPUT=<file> -DOUTPUT=<header> -DNAME=<constant> -P EmbedText.cmake
file(READ "${INPUT}" content)
string(FIND "${content}" ")KVTEXT\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter )KVTEXT\"")
endif()
file(WRITE "${OUTPUT}.tmp" "#pragma once\n\n// Made from ${INPUT} at build time.\ninline constexpr char ${NAME}[] = R\"KVTEXT(${content})KVTEXT\";\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
