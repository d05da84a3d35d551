# The package build takes the distribution's own build flags, as Debian's
# packaging tools give them (dpkg-buildflags, every hardening feature on),
# and adds the hardening that newer releases turn on by default where this
# distribution's dpkg does not yet: stack clash protection and, on x86,
# control-flow protection. -frecord-gcc-switches keeps the flags in the
# binaries, where the package test reads them.
include(CheckCCompilerFlag)
include(CheckCXXCompilerFlag)

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
set(_dist_flags)
foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
  if(DPKG_BUILDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE _value OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
  else()
    message(WARNING "dpkg-buildflags not found (package dpkg-dev): using a fixed hardening set")
    set(_fallback_CPPFLAGS "-D_FORTIFY_SOURCE=2")
    set(_fallback_CFLAGS "-O2 -fstack-protector-strong -Wformat -Werror=format-security")
    set(_fallback_CXXFLAGS "${_fallback_CFLAGS}")
    set(_fallback_LDFLAGS "-Wl,-z,relro -Wl,-z,now")
    set(_value "${_fallback_${kind}}")
  endif()
  set(_dist_${kind} "${_value}")
endforeach()

set(_extra -fstack-clash-protection -frecord-gcc-switches)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
  list(APPEND _extra -fcf-protection)
endif()
foreach(flag IN LISTS _extra)
  string(MAKE_C_IDENTIFIER "HAVE${flag}" _id)
  check_c_compiler_flag(${flag} C${_id})
  check_cxx_compiler_flag(${flag} CXX${_id})
  if(C${_id} AND NOT _dist_CFLAGS MATCHES "(^| )${flag}")
    string(APPEND _dist_CFLAGS " ${flag}")
  endif()
  if(CXX${_id} AND NOT _dist_CXXFLAGS MATCHES "(^| )${flag}")
    string(APPEND _dist_CXXFLAGS " ${flag}")
  endif()
endforeach()

string(APPEND CMAKE_C_FLAGS " ${_dist_CPPFLAGS} ${_dist_CFLAGS}")
string(APPEND CMAKE_CXX_FLAGS " ${_dist_CPPFLAGS} ${_dist_CXXFLAGS}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${_dist_LDFLAGS}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${_dist_LDFLAGS}")
message(STATUS "Distribution build flags: ${_dist_CPPFLAGS} ${_dist_CXXFLAGS} | ${_dist_LDFLAGS}")
