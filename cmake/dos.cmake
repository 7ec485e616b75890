# The real-mode DOS build: build/dos/MORAKCVT.COM and build/dos/MORAKINF.COM
# from the same converter/ and devinfo/ sources as the host programs, with
# this machine's g++ in 16-bit mode (-m16; MORAK_DOS_CXX, whatever
# CMAKE_CXX_COMPILER is), ld and objcopy, against platform/dos alone.
# Included from the top-level CMakeLists.txt.
#
# The commands are spelled out here instead of going through CMake's own
# compile rules, so that no host flag (the build type's, a sanitizer's)
# reaches 16-bit code.

get_filename_component(DOS_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(DOS_OUTPUT_DIR ${CMAKE_BINARY_DIR}/dos)
file(MAKE_DIRECTORY ${DOS_OUTPUT_DIR}/obj)

# The 16-bit code is always g++'s (-m16), whatever compiler builds the host
# programs; -DMORAK_DOS_CXX=/path/to/g++ picks another one.
find_program(MORAK_DOS_CXX NAMES g++ DOC "The g++ that compiles the DOS programs (-m16)")
set(DOS_CXX ${MORAK_DOS_CXX})
find_program(DOS_LD ld REQUIRED)
find_program(DOS_OBJCOPY objcopy REQUIRED)

set(DOS_COMMON_FLAGS
  -m16 -march=i386 -Os -mpreferred-stack-boundary=2 -fno-pic -fcf-protection=none
  -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -fno-stack-protector -fno-threadsafe-statics -nostdlib
  -ffunction-sections -fdata-sections)
set(DOS_CXX_FLAGS ${DOS_COMMON_FLAGS} -std=c++20 ${WARNING_FLAGS})

# Why the DOS programs are left out of this build, when they are: in a
# warning and in build/dos/not-built.txt (which scripts/dos.sh shows).
set(DOS_NOT_BUILT ${DOS_OUTPUT_DIR}/not-built.txt)
function(morak_dos_skip reason)
  message(WARNING "DOS programs not built: ${reason}")
  file(WRITE ${DOS_NOT_BUILT} "DOS programs not built: ${reason}\n")
endfunction()

# g++ -m16 takes the 32-bit headers of the multilib set; without them (or
# with a compiler that lacks one of the flags) the DOS programs are left out
# of this build (scripts/dos.sh installs the headers).
set(DOS_PROBE ${CMAKE_BINARY_DIR}/CMakeFiles/dos-probe.cpp)
set(DOS_PROBE_EMPTY ${CMAKE_BINARY_DIR}/CMakeFiles/dos-probe-empty.cpp)
file(WRITE ${DOS_PROBE} "#include <cstdint>\n#include <cstdarg>\nint probe(std::uint16_t v) { return v; }\n")
file(WRITE ${DOS_PROBE_EMPTY} "int probe(int v) { return v; }\n")
set(DOS_PROBE_FAILURE)
if(NOT MORAK_DOS_CXX)
  set(DOS_PROBE_FAILURE "no g++ found (-DMORAK_DOS_CXX=/path/to/g++ names one)")
elseif(NOT EXISTS ${MORAK_DOS_CXX})
  set(DOS_PROBE_FAILURE "MORAK_DOS_CXX=${MORAK_DOS_CXX} does not exist (it takes a full path)")
else()
  execute_process(
    COMMAND ${DOS_CXX} ${DOS_CXX_FLAGS} -fsyntax-only ${DOS_PROBE}
    RESULT_VARIABLE DOS_PROBE_RESULT OUTPUT_QUIET ERROR_QUIET)
  if(NOT DOS_PROBE_RESULT EQUAL 0)
    # Which part failed: each flag in turn on an empty source (-m16 first),
    # then the headers with every flag.
    set(DOS_PROBE_STEPS)
    foreach(flag IN LISTS DOS_CXX_FLAGS)
      list(APPEND DOS_PROBE_STEPS "flag:${flag}")
    endforeach()
    list(APPEND DOS_PROBE_STEPS "headers")
    foreach(step IN LISTS DOS_PROBE_STEPS)
      if(step STREQUAL "headers")
        set(probe_command ${DOS_CXX} ${DOS_CXX_FLAGS} -fsyntax-only ${DOS_PROBE})
        set(probe_what "${DOS_CXX} -m16 with <cstdint> and <cstdarg>")
      else()
        string(REGEX REPLACE "^flag:" "" flag "${step}")
        if(flag STREQUAL "-m16")
          set(probe_command ${DOS_CXX} -m16 -fsyntax-only ${DOS_PROBE_EMPTY})
          set(probe_what "${DOS_CXX} -m16")
        else()
          set(probe_command ${DOS_CXX} -m16 ${flag} -fsyntax-only ${DOS_PROBE_EMPTY})
          set(probe_what "${DOS_CXX} -m16 ${flag}")
        endif()
      endif()
      execute_process(COMMAND ${probe_command}
        RESULT_VARIABLE probe_result OUTPUT_VARIABLE probe_output ERROR_VARIABLE probe_output)
      if(NOT probe_result MATCHES "^[0-9]+$")
        set(DOS_PROBE_FAILURE "${DOS_CXX} cannot be run: ${probe_result}")
        break()
      elseif(NOT probe_result EQUAL 0)
        # The first line that says what went wrong, else the first line.
        string(REGEX MATCH "[^\n]*(error|unrecognized|unknown|unsupported|No such)[^\n]*" probe_line
               "${probe_output}")
        if(probe_line STREQUAL "")
          string(REGEX MATCH "[^\n]+" probe_line "${probe_output}")
        endif()
        if(probe_line STREQUAL "")
          set(probe_line "exit status ${probe_result}")
        endif()
        set(DOS_PROBE_FAILURE "${probe_what} failed: ${probe_line}")
        break()
      endif()
    endforeach()
    if(NOT DOS_PROBE_FAILURE)
      set(DOS_PROBE_FAILURE "${DOS_CXX} ${DOS_CXX_FLAGS} failed on a probe (exit status ${DOS_PROBE_RESULT})")
    endif()
    if(DOS_PROBE_FAILURE MATCHES " failed: ")
      string(APPEND DOS_PROBE_FAILURE " (is g++-multilib installed? -DMORAK_DOS_CXX= picks another g++)")
    endif()
  endif()
endif()
if(DOS_PROBE_FAILURE)
  morak_dos_skip("${DOS_PROBE_FAILURE}")
  return()
endif()
file(REMOVE ${DOS_NOT_BUILT})

set(DOS_PLATFORM_SOURCES
  platform/dos/start.S
  platform/dos/interrupt.S
  platform/dos/start.cpp
  platform/dos/dos.cpp
  platform/dos/output.cpp
  platform/dos/console.cpp
  platform/dos/files.cpp
  platform/dos/memory.cpp
  platform/dos/process.cpp
  platform/dos/runtime.cpp
  platform/format.cpp
  platform/print.cpp
  platform/textfiles.cpp
  platform/exitactions.cpp)
set(DOS_LINKER_SCRIPT ${DOS_SOURCE_DIR}/platform/dos/com.ld)

# The sources that run for every line of a configuration are built for
# speed (-O2), the rest for size (-Os).
set(DOS_SPEED_SOURCES
  converter/image.cpp             # each line of the file kept or passed, upper-cased
  converter/reader.cpp            # each line of the image delivered and recognized
  converter/scan/scanning.cpp     # each line taken or peeked by the scanners
  converter/scan/blocks.cpp       # each entry's and block's lines scanned
  converter/scan/menunode.cpp     # each node field set and read, for every entry and its statements
  converter/scan/options.cpp      # each option line's items read, checked against its set and applied
  converter/write/cvtwriter.cpp   # each line of CONFIG.CVT composed
  converter/write/linebuffer.cpp  # each line of CONFIG.CVT put and written
  platform/textfiles.cpp          # each line read from the file, each write buffered
  platform/dos/memory.cpp)        # each far read, write and search of the image and the arena

# One object per source, under build/dos/obj/ by the source's path; a
# variant (with its own compile definitions in DOS_OBJECT_DEFINES) gets the
# variant's name behind the stem.
function(morak_dos_object source result)
  string(REGEX REPLACE "[/.]" "_" stem ${source})
  if(DOS_OBJECT_VARIANT)
    string(APPEND stem _${DOS_OBJECT_VARIANT})
  endif()
  set(object ${DOS_OUTPUT_DIR}/obj/${stem}.o)
  set(flags ${DOS_CXX_FLAGS} ${DOS_OBJECT_DEFINES})
  if(source MATCHES "runtime\\.cpp$")
    list(APPEND flags -fno-builtin -fno-tree-loop-distribute-patterns)
  endif()
  if(source MATCHES "\\.S$")
    set(flags ${DOS_COMMON_FLAGS})
  endif()
  if(source IN_LIST DOS_SPEED_SOURCES)
    list(APPEND flags -O2)
  endif()
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${DOS_CXX} ${flags} -MD -MF ${object}.d -c ${DOS_SOURCE_DIR}/${source} -o ${object}
    DEPENDS ${DOS_SOURCE_DIR}/${source}
    DEPFILE ${object}.d
    COMMENT "DOS: compiling ${source}"
    VERBATIM)
  set(${result} ${object} PARENT_SCOPE)
endfunction()

# The platform's objects, built once for every program.
set(DOS_PLATFORM_OBJECTS)
foreach(source ${DOS_PLATFORM_SOURCES})
  morak_dos_object(${source} object)
  list(APPEND DOS_PLATFORM_OBJECTS ${object})
endforeach()
add_custom_target(dos_platform DEPENDS ${DOS_PLATFORM_OBJECTS})

# A .COM program (NAME.COM, with NAME.map beside it) from its own sources
# and the platform.  Also used for the DOS test tools.  With STACK n first,
# the program runs in only the memory it needs, with a stack of n bytes
# (com.ld's COMPACT_STACK), instead of in a whole 64 KB segment.  With
# TEXT_FILES n (after it), the program's text files get n slots
# (MORAK_TEXT_FILES) instead of two: its own build of platform/textfiles.cpp
# takes the shared one's place.
function(morak_dos_program name)
  set(sources ${ARGN})
  set(platform_objects ${DOS_PLATFORM_OBJECTS})
  set(objects)
  set(link_options)
  list(GET sources 0 first)
  if(first STREQUAL "STACK")
    list(GET sources 1 stack)
    list(REMOVE_AT sources 0 1)
    set(link_options --defsym=COMPACT_STACK=${stack})
    list(GET sources 0 first)
  endif()
  if(first STREQUAL "TEXT_FILES")
    list(GET sources 1 slots)
    list(REMOVE_AT sources 0 1)
    list(REMOVE_ITEM platform_objects ${DOS_OUTPUT_DIR}/obj/platform_textfiles_cpp.o)
    set(DOS_OBJECT_VARIANT files${slots})
    set(DOS_OBJECT_DEFINES -DMORAK_TEXT_FILES=${slots})
    morak_dos_object(platform/textfiles.cpp object)
    unset(DOS_OBJECT_VARIANT)
    unset(DOS_OBJECT_DEFINES)
    list(APPEND objects ${object})
  endif()
  foreach(source ${sources})
    morak_dos_object(${source} object)
    list(APPEND objects ${object})
  endforeach()
  set(elf ${DOS_OUTPUT_DIR}/obj/${name}.elf)
  set(com ${DOS_OUTPUT_DIR}/${name}.COM)
  add_custom_command(
    OUTPUT ${com}
    COMMAND ${DOS_LD} -m elf_i386 -nostdlib --gc-sections --no-warn-rwx-segments ${link_options}
            -T ${DOS_LINKER_SCRIPT} -Map=${DOS_OUTPUT_DIR}/${name}.map -o ${elf} ${objects} ${platform_objects}
    COMMAND ${DOS_OBJCOPY} -O binary ${elf} ${com}
    DEPENDS ${objects} ${platform_objects} ${DOS_LINKER_SCRIPT}
    COMMENT "DOS: linking ${name}.COM"
    VERBATIM)
  string(TOLOWER ${name} target)
  add_custom_target(dos_${target} ALL DEPENDS ${com})
  add_dependencies(dos_${target} dos_platform)
endfunction()

morak_dos_program(MORAKCVT TEXT_FILES 1 converter/main.cpp ${CONVERTER_SOURCES})
# MORAKINF runs in the memory it needs, so that LH can load it into an upper
# memory block: one text file (the device) with a 4 KB buffer, and a stack of
# 4 KB (its deepest run, the store into a shell's block, takes about 2 KB).
morak_dos_program(MORAKINF STACK 4096 TEXT_FILES 1 devinfo/main.cpp ${DEVINFO_SOURCES})

# The DOS test tools: the case runner and the test command interpreter.
morak_dos_program(RUNCASE tests/dos/runcase.cpp tests/dos/hooks.S)
morak_dos_program(MASTER tests/dos/master.cpp)

# A device driver in plain 16-bit assembly, linked at offset 0 by its own
# linker script: build/dos/NAME.SYS.
function(morak_dos_driver name source script)
  string(TOLOWER ${name} stem)
  set(object ${DOS_OUTPUT_DIR}/obj/${stem}.o)
  add_custom_command(
    OUTPUT ${DOS_OUTPUT_DIR}/${name}.SYS
    COMMAND ${DOS_CXX} ${DOS_COMMON_FLAGS} -c ${DOS_SOURCE_DIR}/${source} -o ${object}
    COMMAND ${DOS_LD} -m elf_i386 -nostdlib --no-warn-rwx-segments -T ${DOS_SOURCE_DIR}/${script}
            -Map=${DOS_OUTPUT_DIR}/${name}.map -o ${DOS_OUTPUT_DIR}/obj/${name}.elf ${object}
    COMMAND ${DOS_OBJCOPY} -O binary ${DOS_OUTPUT_DIR}/obj/${name}.elf ${DOS_OUTPUT_DIR}/${name}.SYS
    DEPENDS ${DOS_SOURCE_DIR}/${source} ${DOS_SOURCE_DIR}/${script}
    COMMENT "DOS: building ${name}.SYS"
    VERBATIM)
  add_custom_target(dos_${stem} ALL DEPENDS ${DOS_OUTPUT_DIR}/${name}.SYS)
endfunction()

# The FreeDOS suite's test device: build/dos/MORAKDEV.SYS, a character
# device driver, and its feeder build/dos/FEED.COM, which sets the device's
# stream.
morak_dos_driver(MORAKDEV tests/freedos/device/morakdev.s tests/freedos/device/morakdev.ld)
morak_dos_program(FEED tests/freedos/device/feed.cpp)

# The real-DOS suites' walker of the whole memory chain, upper memory
# included: build/dos/CHAIN.COM.
morak_dos_program(CHAIN tests/chain/chain.cpp)

# The benchmark's DOS programs (bash bench/run.sh): the floor MORAKCVT.COM is
# compared with, the timer that runs both inside one DOS session, the
# calibration of known instruction count, and the RAM disk the runs read and
# write under the FreeDOS kernel.
morak_dos_program(FLOOR bench/floor/floor-dos.cpp)
morak_dos_program(TIMEIT bench/dos/timeit.cpp)
morak_dos_program(CALIB bench/dos/calib.cpp)
morak_dos_driver(RAMDISK tests/freedos/device/ramdisk.s tests/freedos/device/ramdisk.ld)
