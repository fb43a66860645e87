# cmake -DPROGRAM=<exe or dll> -DOBJDUMP=<objdump> -DPROTECTED=<name,name,...> -P CheckImports.cmake
# Fails when the program imports statically a DLL that is not in PROTECTED (base names,
# lower case). Windows resolves static imports before the program's first instruction,
# from the program's own folder first unless the DLL is a KnownDLL; comctl32 is safe
# only where the program's manifest asks for the common controls assembly (WinSxS).
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}" OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "\tDLL Name: [^\n]+" names "${headers}")
list(TRANSFORM names REPLACE "\tDLL Name: " "")
string(REPLACE "," ";" PROTECTED "${PROTECTED}")
file(STRINGS "${PROGRAM}" commonControls REGEX "Microsoft\\.Windows\\.Common-Controls" LIMIT_COUNT 1)
if(commonControls)
  list(APPEND PROTECTED comctl32)
endif()
get_filename_component(program "${PROGRAM}" NAME)
set(unprotected "")
foreach(name IN LISTS names)
  string(TOLOWER "${name}" base)
  string(REGEX REPLACE "\\.dll$" "" base "${base}")
  if(NOT base IN_LIST PROTECTED)
    list(APPEND unprotected "${name}")
  endif()
endforeach()
list(JOIN names " " all)
if(unprotected)
  list(JOIN unprotected " " unprotected)
  message(FATAL_ERROR "${program} imports DLLs that Windows does not protect: ${unprotected}\n"
          "A DLL of that name beside the program would be loaded before it starts. Delay-load "
          "it (add it to ZUL_DELAY_LOAD_DLLS in cmake/ProtectImports.cmake) or load it with "
          "LoadLibraryExW(..., LOAD_LIBRARY_SEARCH_SYSTEM32).")
endif()
message("${program} imports protected DLLs only: ${all}")
