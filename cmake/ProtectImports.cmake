# Programs that run from a download or temporary folder, where anyone may have left a
# DLL, import statically only DLLs that Windows protects and delay-load every other
# system DLL from System32.

# The KnownDLLs of Windows 10 (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\
# KnownDLLs; ntdll is mapped before any of them): Windows loads these from System32
# whatever lies beside the program. Others that look as basic (comctl32, version,
# bcrypt, crypt32, uxtheme ...) are searched for in the program's folder first.
set(ZUL_PROTECTED_DLLS
  advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32
  msctf msvcrt normaliz nsi ntdll ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore
  shell32 shlwapi user32 wldap32 ws2_32)

# System DLLs that are no KnownDLLs: protected programs link them delay-loaded. A
# program that links another one fails the import check; add it here.
set(ZUL_DELAY_LOAD_DLLS
  bcrypt crypt32 secur32 wintrust winmm iphlpapi userenv version
  uxtheme dwmapi msimg32 windowscodecs oleacc)

# Delay-load import libraries named as MinGW's own (lib<name>.a), so that a protected
# target's -l<name> finds them first, whoever asks for the DLL (libcurl asks for
# bcrypt and crypt32); each comes with the <name>.def of the DLL's exports.
set(ZUL_DELAYLIB_DIR ${CMAKE_BINARY_DIR}/delayimp)
set(delayLibs "")
foreach(name IN LISTS ZUL_DELAY_LOAD_DLLS)
  find_library(ZUL_IMPLIB_${name} NAMES lib${name}.a REQUIRED)
  set(lib ${ZUL_DELAYLIB_DIR}/lib${name}.a)
  add_custom_command(OUTPUT ${lib} ${ZUL_DELAYLIB_DIR}/${name}.def
    COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DIMPLIB=${ZUL_IMPLIB_${name}} -DOUTPUT=${lib}
            -DNM=${CMAKE_NM} -DAR=${CMAKE_AR} -DDLLTOOL=${CMAKE_DLLTOOL}
            -P ${CMAKE_CURRENT_LIST_DIR}/imports/DelayLib.cmake
    DEPENDS ${ZUL_IMPLIB_${name}} ${CMAKE_CURRENT_LIST_DIR}/imports/DelayLib.cmake
    COMMENT "Making delay-load library ${name}"
    VERBATIM)
  list(APPEND delayLibs ${lib})
endforeach()
add_custom_target(zul_delay_libraries DEPENDS ${delayLibs})
set(ZUL_DELAY_LIBRARIES ${delayLibs})

# zul_delay_load_system_dlls(<target>)
# Links <target> against the delay-load libraries in place of MinGW's import libraries,
# with the hook that loads each of them from System32 only.
function(zul_delay_load_system_dlls target)
  target_link_directories(${target} BEFORE PRIVATE ${ZUL_DELAYLIB_DIR})
  target_link_libraries(${target} PRIVATE qvdelayload)
  add_dependencies(${target} zul_delay_libraries)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ZUL_DELAY_LIBRARIES})
endfunction()

# zul_protect_imports(<target>)
# For every program (or DLL) the product ships: delay-loads the unprotected system DLLs
# and fails the build when the linked program still imports one statically.
string(REPLACE ";" "," protectedDlls "${ZUL_PROTECTED_DLLS}")
set(ZUL_PROTECTED_DLL_ARGUMENT ${protectedDlls})
function(zul_protect_imports target)
  zul_delay_load_system_dlls(${target})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DOBJDUMP=${CMAKE_OBJDUMP}
            -DPROTECTED=${ZUL_PROTECTED_DLL_ARGUMENT}
            -P ${PROJECT_SOURCE_DIR}/cmake/imports/CheckImports.cmake
    VERBATIM)
endfunction()
