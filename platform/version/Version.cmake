# lmn45_set_file_version(<target> <a.b.c.d> [PRODUCT_NAME <text>] [FILE_DESCRIPTION <text>]
#   [COMPANY_NAME <text>]): embeds the version record that GetFileVersionInfoW reads
# (platform/version/Version.h). FileVersion and ProductVersion read "a, b, c, d". Each staged
# file that sets none gets the suite's version (lmn45_stage, platform/module/Stage.cmake).
include_guard(GLOBAL)

# The version of the staged files that name no version of their own.
set(LMN45_SUITE_FILE_VERSION 1.0.0.0 CACHE INTERNAL "The version of staged files without one of their own")

function(lmn45_set_file_version target version)
  cmake_parse_arguments(A "" "PRODUCT_NAME;FILE_DESCRIPTION;COMPANY_NAME" "" ${ARGN})
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "lmn45_set_file_version(${target}): a.b.c.d expected, not ${version}")
  endif()
  set(text "${CMAKE_MATCH_1}, ${CMAKE_MATCH_2}, ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}")
  set(record "Numbers=${version}\\0FileVersion=${text}\\0ProductVersion=${text}\\0")
  foreach(field PRODUCT_NAME:ProductName FILE_DESCRIPTION:FileDescription COMPANY_NAME:CompanyName)
    string(REPLACE ":" ";" pair ${field})
    list(GET pair 0 option)
    list(GET pair 1 name)
    if(DEFINED A_${option})
      string(REPLACE "\"" "\\\"" value "${A_${option}}")
      string(APPEND record "${name}=${value}\\0")
    endif()
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.cpp)
  file(CONFIGURE OUTPUT ${out} CONTENT "// Generated: the version record of ${target}.
__attribute__((section(\".lmn45_version\"), used)) static const char lmn45_version_record[] = \"${record}\";
" @ONLY)
  target_sources(${target} PRIVATE ${out})
  set_property(TARGET ${target} PROPERTY LMN45_FILE_VERSION ${version})
endfunction()
