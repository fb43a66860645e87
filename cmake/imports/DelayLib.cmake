# cmake -DNAME=<dll base name> -DIMPLIB=<MinGW import library> -DOUTPUT=<delay library>
#       -DNM=<nm> -DAR=<ar> -DDLLTOOL=<dlltool> -P DelayLib.cmake
# Makes a delay-load import library with the exports of a MinGW import library: a .def
# file of its __imp_ symbols, kept beside the library as <NAME>.def (stdcall names keep
# their @N; dlltool -k imports them by the plain name, as the DLL exports them), then
# dlltool --output-delaylib. Members that are no import stubs (GUID definitions, as in
# libwindowscodecs.a) are carried over.
cmake_minimum_required(VERSION 3.25)
set(work "${OUTPUT}.work")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

execute_process(COMMAND "${NM}" "${IMPLIB}" OUTPUT_VARIABLE symbols ERROR_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[0-9a-f]+ I __imp__[^\n]+" imports "${symbols}")
string(REGEX MATCHALL "[0-9a-f]+ T _[^\n]+" thunks "${symbols}")
list(TRANSFORM thunks REPLACE "^[0-9a-f]+ T _" "")
set(def "LIBRARY ${NAME}.dll\nEXPORTS\n")
foreach(import IN LISTS imports)
  string(REGEX REPLACE "^[0-9a-f]+ I __imp__" "" export "${import}")
  if(export IN_LIST thunks)
    string(APPEND def "${export}\n")
  else()
    string(APPEND def "${export} DATA\n")
  endif()
endforeach()
if(NOT imports)
  message(FATAL_ERROR "${IMPLIB}: no import symbols")
endif()
get_filename_component(dir "${OUTPUT}" DIRECTORY)
file(WRITE "${dir}/${NAME}.def" "${def}")

file(REMOVE "${OUTPUT}")
execute_process(COMMAND "${DLLTOOL}" -m i386 -k -d "${dir}/${NAME}.def" -D "${NAME}.dll"
                        -y "${OUTPUT}" WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)

execute_process(COMMAND "${AR}" t "${IMPLIB}" OUTPUT_VARIABLE members COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" members "${members}")
list(FILTER members EXCLUDE REGEX "^(lib${NAME}(h|t|s[0-9]+)\\.o)?$")
if(members)
  execute_process(COMMAND "${AR}" x "${IMPLIB}" ${members} WORKING_DIRECTORY "${work}"
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${AR}" rs "${OUTPUT}" ${members} WORKING_DIRECTORY "${work}"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
file(REMOVE_RECURSE "${work}")
