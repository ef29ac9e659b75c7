# One row of the include table: compiles a file that holds nothing but
# `#include "HEADER"` with the include path a layer compiles with, and checks
# that it compiles (EXPECT=compiles) or that it fails because the header is not
# found (EXPECT=unreachable); a failure for any other reason fails the row.
#
# cmake -DCOMPILER=... -DINCLUDES=dir;dir -DHEADER=... -DEXPECT=... -DWORK=dir -P include_probe.cmake
file(MAKE_DIRECTORY ${WORK})
string(MAKE_C_IDENTIFIER "${HEADER}" probe_name)
set(probe ${WORK}/${probe_name}.cpp)
file(WRITE ${probe} "#include \"${HEADER}\"\n")
set(flags)
foreach(dir ${INCLUDES})
  list(APPEND flags -I${dir})
endforeach()
execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${flags} ${probe}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(EXPECT STREQUAL "compiles")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "\"${HEADER}\" should be reachable here, but:\n${output}")
  endif()
elseif(EXPECT STREQUAL "unreachable")
  if(result EQUAL 0)
    message(FATAL_ERROR "\"${HEADER}\" is reachable from a layer that must not see it")
  endif()
  string(FIND "${output}" "${HEADER}: No such file" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the probe failed, but not for want of \"${HEADER}\":\n${output}")
  endif()
else()
  message(FATAL_ERROR "EXPECT is compiles or unreachable, not '${EXPECT}'")
endif()
