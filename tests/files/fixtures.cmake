# Makes the fixtures of the unpacking tests (cmake -P): the tree that the test archives
# hold, and archives whose entry names would leave the target folder.
#   -DFIXTURES=<folder> -DPROGRAM=<a small PE file> -DSEVENZIP=<7zz>
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "failed: ${ARGN}")
  endif()
endfunction()

# The tree: nested and empty folders, Chinese names, an empty file, a read-only file,
# set modification times, a program image (something for the branch converters to
# change) and a text larger than the decoders' buffers and small dictionaries.
set(tree ${FIXTURES}/tree)
if(EXISTS ${FIXTURES})
  run(chmod -R u+w ${FIXTURES})
  file(REMOVE_RECURSE ${FIXTURES})
endif()
file(MAKE_DIRECTORY ${tree}/empty ${tree}/a/empty ${tree}/a/b/c ${tree}/bin)
file(WRITE ${tree}/a/b/c/deep.txt "three folders down\n")
file(WRITE ${tree}/a/top.txt "first level\n")
file(WRITE ${tree}/中文目录/中文文件.txt "中文内容\n")
file(WRITE ${tree}/zero.txt "")
file(WRITE ${tree}/readonly.txt "read only\n")
file(COPY_FILE ${PROGRAM} ${tree}/bin/program.dll)
set(text "")
foreach(i RANGE 1 6000)
  math(EXPR square "${i} * ${i} % 9973")
  string(APPEND text "line ${i}: ${square} the quick brown fox jumps over the lazy dog\n")
endforeach()
file(WRITE ${tree}/text/large.txt "${text}")
run(touch -m -d "2001-02-03 04:05:06.1234567" ${tree}/a/b/c/deep.txt)
run(touch -m -d "1999-12-31 23:59:59" ${tree}/readonly.txt ${tree}/中文目录/中文文件.txt)
run(chmod 444 ${tree}/readonly.txt)
# A folder with a time of its own, and a mode no other entry has (its attribute word in
# the archive is then unique, for a test to change).
run(touch -m -d "2003-04-05 06:07:08.9" ${tree}/a/b)
run(chmod 750 ${tree}/a/b)

# Names that climb out, are absolute or carry a drive, each next to a harmless entry.
set(evil ${FIXTURES}/evil)
file(WRITE ${evil}/source/good.txt "good\n")
file(WRITE ${evil}/source/bad.txt "evil\n")
set(index 0)
foreach(name "..\\evil.txt" "../evil.txt" "a/../../evil.txt" "C:\\evil.txt" "\\evil.txt" "C:evil.txt")
  math(EXPR index "${index} + 1")
  set(archive ${FIXTURES}/evil${index}.7z)
  run(${SEVENZIP} a -t7z -bso0 -bsp0 ${archive} good.txt bad.txt WORKING_DIRECTORY ${evil}/source)
  run(${SEVENZIP} rn -bso0 -bsp0 ${archive} bad.txt ${name})
endforeach()
