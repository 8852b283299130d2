# Fails when one of FILES (separated by "|") names a library matching FORBIDDEN among the
# libraries the loader maps before the program starts (the NEEDED entries of its ELF dynamic
# section, read with READELF). Such libraries are loaded at run time by whatever needs them.
#   cmake -DREADELF=readelf -DFILES="a|b" -DFORBIDDEN=regex -P check_start_libraries.cmake
string(REPLACE "|" ";" files "${FILES}")
set(faults "")
foreach(file IN LISTS files)
  execute_process(COMMAND ${READELF} --dynamic --wide ${file}
                  OUTPUT_VARIABLE dynamic ERROR_VARIABLE problem RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} cannot read ${file}: ${problem}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" entries "${dynamic}")
  # Every one of these needs the C library: no entries means the section was misread.
  if(NOT entries)
    message(FATAL_ERROR "no NEEDED entries read from ${file}")
  endif()
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".*\\[([^]]*)\\]$" "\\1" library "${entry}")
    if(library MATCHES "${FORBIDDEN}")
      string(APPEND faults "\n  ${file} loads ${library} at start")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "libraries loaded at start that should be loaded when needed:${faults}")
endif()
