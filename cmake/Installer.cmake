# Building installers: compile the scripts to Lua 5.2 chunks and write them, with the
# other resources, into a copy of the engine.

# The Windows form of a build path, as programs running under Wine see it.
function(zul_wine_path var path)
  string(REPLACE "/" "\\" native "${path}")
  set(${var} "Z:${native}" PARENT_SCOPE)
endfunction()

# zul_add_payload(<archive> FOLDER <dir> [DEPENDS <file or target>...] [METHODS <7zz switch>...])
# Makes a product's payload at build time: a 7z archive of everything in <dir>, solid,
# LZMA2 with the x86 filter unless METHODS gives other 7zz method switches. The LZMA2
# stream is cut into independent blocks of 4 MiB (with a dictionary of that size), which
# the engine decodes on several threads at once within a small, fixed amount of memory. Hand it to
# zul_add_installer as RESOURCES _7Z APP.7Z <archive>: zulpack stores "_7Z" resources
# with their first two bytes exchanged, as the engine reads them. The files of a source
# folder are tracked; for a folder that the build makes, DEPENDS names what fills it.
find_program(ZUL_7ZZ NAMES 7zz REQUIRED)
function(zul_add_payload archive)
  cmake_parse_arguments(A "" "FOLDER" "DEPENDS;METHODS" ${ARGN})
  if(NOT A_METHODS)
    set(A_METHODS -m0=BCJ -m1=LZMA2:d=4m:c=4m -ms=on)
  endif()
  set(files "")
  cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${A_FOLDER} NORMALIZE madeByTheBuild)
  if(NOT madeByTheBuild)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${A_FOLDER}/*)
  endif()
  add_custom_command(OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${archive}
    COMMAND ${ZUL_7ZZ} a -t7z ${A_METHODS} -bso0 -bsp0 ${archive} *
    WORKING_DIRECTORY ${A_FOLDER}
    DEPENDS ${files} ${A_DEPENDS}
    COMMENT "Making payload ${archive}"
    VERBATIM)
endfunction()

function(zul_compile_chunk output source)
  add_custom_command(OUTPUT ${output}
    COMMAND ${ZUL_LUAC} -o ${output} ${source}
    DEPENDS ${source}
    COMMENT "Compiling chunk ${source}")
endfunction()

# zul_add_standin_bootstrapper(<exe> CONFIG <file>)
# The project's stand-in for Microsoft's WebView2 bootstrapper, told by CONFIG which
# runtime version to register (see tests/tools/webview2stub.cpp).
function(zul_add_standin_bootstrapper output)
  cmake_parse_arguments(A "" "CONFIG" "" ${ARGN})
  zul_wine_path(stubIn ${ZUL_BIN}/webview2stub.exe)
  zul_wine_path(stubOut ${output})
  zul_wine_path(stubConfig ${A_CONFIG})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${ZUL_BIN}/zulpack.exe ${stubIn} ${stubOut} RCDATA STUBCONFIG ${stubConfig}
    DEPENDS webview2stub zulpack ${A_CONFIG}
    VERBATIM)
endfunction()

# zul_add_installer(<target> OUTPUT <exe> CONFIG <lua> SCRIPT <lua> [UNINSTALL_SCRIPT <lua>]
#                   [VERSION <a.b.c.d>] [RESOURCES <type> <name> <file> ...])
# VERSION is the product version that the installer's version information shows. The
# chunks are also left in <build folder>/<target>.chunks/ (GLOBAL_VAR.LUAC,
# INSTSCRIPT.LUAC, UNINSTSCRIPT.LUAC).
function(zul_add_installer target)
  cmake_parse_arguments(A "" "OUTPUT;CONFIG;SCRIPT;UNINSTALL_SCRIPT;VERSION" "RESOURCES" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.chunks)
  zul_compile_chunk(${dir}/GLOBAL_VAR.LUAC ${A_CONFIG})
  zul_compile_chunk(${dir}/INSTSCRIPT.LUAC ${A_SCRIPT})
  set(args LUA GLOBAL_VAR.LUAC ${dir}/GLOBAL_VAR.LUAC LUA INSTSCRIPT.LUAC ${dir}/INSTSCRIPT.LUAC)
  if(A_UNINSTALL_SCRIPT)
    zul_compile_chunk(${dir}/UNINSTSCRIPT.LUAC ${A_UNINSTALL_SCRIPT})
    list(APPEND args LUA UNINSTSCRIPT.LUAC ${dir}/UNINSTSCRIPT.LUAC)
  endif()
  list(APPEND args ${A_RESOURCES})
  set(wineArgs "")
  set(files "")
  list(LENGTH args count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 2 ${last} 3)
    list(GET args ${i} file)
    list(APPEND files ${file})
  endforeach()
  foreach(arg IN LISTS args)
    if(arg MATCHES "^/")
      zul_wine_path(arg "${arg}")
    endif()
    list(APPEND wineArgs "${arg}")
  endforeach()
  if(A_VERSION)
    list(APPEND wineArgs VERSION ${A_VERSION})
  endif()
  zul_wine_path(engine ${ZUL_BIN}/zulinstaller.exe)
  zul_wine_path(output ${A_OUTPUT})
  add_custom_command(OUTPUT ${A_OUTPUT}
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${ZUL_BIN}/zulpack.exe ${engine} ${output} ${wineArgs}
    DEPENDS zulinstaller zulpack ${files}
    COMMENT "Packaging ${A_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${A_OUTPUT})
endfunction()

# zul_add_skinned_uninstaller(<exe> SKIN <zip>)
# The product's Uninstall.exe: the uninstaller with the product's skin package written in
# as ZIP 249, as the installer carries it, so that its window has the product's look and
# the skin cannot be separated from it or planted beside it.
function(zul_add_skinned_uninstaller output)
  cmake_parse_arguments(A "" "SKIN" "" ${ARGN})
  # Uninstall.exe is built into ${ZUL_BIN}/product (zulsetup/zuluninstaller).
  zul_wine_path(uninstaller ${ZUL_BIN}/product/Uninstall.exe)
  zul_wine_path(skinned ${output})
  zul_wine_path(skin ${A_SKIN})
  get_filename_component(folder ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${ZUL_BIN}/zulpack.exe ${uninstaller} ${skinned} ZIP 249 ${skin}
    DEPENDS Uninstall zulpack ${A_SKIN}
    COMMENT "Packaging ${output}"
    VERBATIM)
endfunction()
