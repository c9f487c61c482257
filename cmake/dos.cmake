# The compiler of the DOS programs and the one list of flags of every DOS
# object. Included by the top level before anything is built.
#
# GLINTO_DOS_CXX compiles the DOS objects whatever CMAKE_CXX_COMPILER is, so
# a clang (or sanitizer) build of the host program still gets the same DOS
# programs. OFF builds no DOS programs.
#
# Sets GLINTO_DOS_BUILD (cached, internal) to ON when the DOS programs are
# built, and GLINTO_DOS_COMPILER to the compiler's full path. A compiler that cannot build 16-bit code skips them with one line,
# except where a skip would hide a broken build: on an x86 machine that has
# g++, and when CI=true, the configure fails instead.

set(GLINTO_DOS_CXX g++ CACHE STRING "Compiler of the DOS programs (OFF: no DOS programs)")

# -O2: measured against -Os in docs/dos.md.
set(GLINTO_DOS_OPTIMIZE -O2 CACHE STRING "Optimisation flag of the DOS programs")

# Real-mode code: 32-bit operands and addresses, as "-m16" makes them.
set(GLINTO_DOS_MODE_FLAGS -m16)

# Every flag but the mode: freestanding 386 code, x87 for the reals, exact
# arithmetic, no runtime behind it. A 32-bit build of the same objects (with
# -m32 in place of the mode) compiles the very same code. Warnings are
# errors under GLINTO_WERROR, as in the host build.
set(GLINTO_DOS_CXX_FLAGS
    -march=i386 ${GLINTO_DOS_OPTIMIZE} -std=c++20 -ffreestanding -fno-exceptions -fno-rtti
    -fno-pic -fno-asynchronous-unwind-tables -fno-stack-protector
    -fcf-protection=none -mno-sse -mno-mmx -ffp-contract=off -fno-fast-math
    -ffunction-sections -fdata-sections -fno-threadsafe-statics
    -Wall -Wextra ${GLINTO_WERROR_FLAGS})

# Compiles and links a program shaped like the DOS ones (a C++ `main`
# called by name from 16-bit start-up code, the programs' own layout):
# sets ok_var, and why_var to the first line of the failure.
function(glinto_dos_probe ok_var why_var)
  set(${ok_var} OFF PARENT_SCOPE)
  set(cxx ${GLINTO_DOS_COMPILER})
  if(NOT cxx)
    set(${why_var} "the compiler ${GLINTO_DOS_CXX} is not installed" PARENT_SCOPE)
    return()
  endif()
  foreach(tool GLINTO_DOS_LD GLINTO_DOS_OBJCOPY GLINTO_DOS_NM)
    if(NOT ${tool})
      set(${why_var} "${tool} (binutils) is not installed" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(dir ${CMAKE_BINARY_DIR}/dos-probe)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/start.S
       ".code16\n.section .start, \"ax\"\n.globl _start\n_start:\ncalll main\nretl\n")
  file(WRITE ${dir}/main.cpp
       "volatile long double half = 0.5L;\nint main() { return (int)(half * 4.0L) - 2; }\n")
  set(ld_flags -m elf_i386 -nostdlib --gc-sections --no-undefined -z noexecstack
               --no-warn-rwx-segments -T ${CMAKE_SOURCE_DIR}/platform/dos/com.ld
               --defsym=GLINTO_STACK_SIZE=256)
  foreach(step "assembly of the start-up" "16-bit compile" "link" "flat image" "symbol list")
    if(step MATCHES "assembly")
      set(command ${cxx} ${GLINTO_DOS_MODE_FLAGS} -march=i386 -c start.S -o start.o)
    elseif(step MATCHES "compile")
      set(command ${cxx} ${GLINTO_DOS_MODE_FLAGS} ${GLINTO_DOS_CXX_FLAGS} -c main.cpp -o main.o)
    elseif(step MATCHES "link")
      set(command ${GLINTO_DOS_LD} ${ld_flags} -o probe.elf start.o main.o)
    elseif(step MATCHES "flat")
      set(command ${GLINTO_DOS_OBJCOPY} -O binary probe.elf probe.com)
    else()
      set(command ${GLINTO_DOS_NM} probe.elf)
    endif()
    execute_process(COMMAND ${command} WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc
                    OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      # The line that says what went wrong, else the first.
      string(REGEX MATCH "[^\n]*(error|undefined|cannot|unrecogni[sz]ed|unsupported|not found|No such)[^\n]*"
             first "${out}")
      if(NOT first)
        string(REGEX REPLACE "\n.*" "" first "${out}")
      endif()
      string(STRIP "${first}" first)
      list(GET command 0 tool)
      get_filename_component(tool ${tool} NAME)
      set(${why_var} "with ${GLINTO_DOS_CXX}, the ${step} of a test program fails (${tool}: ${first})"
          PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${ok_var} ON PARENT_SCOPE)
endfunction()

if(NOT GLINTO_DOS_CXX)
  set(GLINTO_DOS_BUILD OFF CACHE INTERNAL "")
  message(NOTICE "DOS programs off (GLINTO_DOS_CXX=${GLINTO_DOS_CXX}): no DOS build, no DOS tests")
  return()
endif()

# The link of the flat .COM programs: the binutils of the machine.
find_program(GLINTO_DOS_LD NAMES ld)
find_program(GLINTO_DOS_OBJCOPY NAMES objcopy)
find_program(GLINTO_DOS_NM NAMES nm)

# The compiler's full path, for the build commands.
find_program(GLINTO_DOS_COMPILER NAMES ${GLINTO_DOS_CXX} NO_CACHE)
glinto_dos_probe(ok why)
set(GLINTO_DOS_BUILD ${ok} CACHE INTERNAL "")
if(ok)
  return()
endif()
find_program(host_gxx NAMES g++ NO_CACHE)
if("$ENV{CI}" STREQUAL "true")
  set(must "with CI=true")
elseif(host_gxx AND CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  set(must "on an x86 machine with g++")
endif()
if(must)
  message(FATAL_ERROR "DOS programs: ${why}; ${must} they must build "
                      "(-DGLINTO_DOS_CXX=OFF builds without them)")
endif()
message(NOTICE "DOS programs skipped: ${why}; no DOS build, no DOS tests")
