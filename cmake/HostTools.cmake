# The programs the build runs (resource embedding, the hardware module's type-library writer)
# are programs of the build machine. The 64-bit tree builds them and lists them in
# lmn45-host-tools.cmake; the 32-bit tree imports them from that tree (LMN45_HOST_TOOLS), so
# that nothing 32-bit runs while building, which matters where 32-bit programs only run
# emulated. Their output does not depend on the bitness of the tree that uses it.
include_guard(GLOBAL)

set(LMN45_HOST_TOOL_NAMES lmn45_embed cw4tlbgen halinproctlbgen)

if(LMN45_32BIT_SUBSET)
  set(LMN45_HOST_TOOLS "" CACHE PATH "The 64-bit build tree whose build-time programs the 32-bit tree runs")
  if(NOT EXISTS "${LMN45_HOST_TOOLS}/lmn45-host-tools.cmake")
    message(FATAL_ERROR "The 32-bit tree runs the build programs of a 64-bit tree: set LMN45_HOST_TOOLS to a "
                        "configured 64-bit build tree (found no lmn45-host-tools.cmake in '${LMN45_HOST_TOOLS}')")
  endif()
  include("${LMN45_HOST_TOOLS}/lmn45-host-tools.cmake")
endif()

# lmn45_host_tool(VAR NAME): VAR names the build program NAME for COMMAND and DEPENDS of a
# custom command: the imported program of the 64-bit tree in the 32-bit tree, else the target.
function(lmn45_host_tool var name)
  if(LMN45_32BIT_SUBSET)
    set(${var} "$<TARGET_FILE:lmn45host::${name}>" PARENT_SCOPE)
  else()
    set(${var} ${name} PARENT_SCOPE)
  endif()
endfunction()

# In the 64-bit tree: writes the list of build programs, once every one of them is defined.
function(lmn45_export_host_tools)
  export(TARGETS ${LMN45_HOST_TOOL_NAMES} NAMESPACE lmn45host:: FILE "${PROJECT_BINARY_DIR}/lmn45-host-tools.cmake")
endfunction()
