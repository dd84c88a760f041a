# lmn45_add_resources(<target> <name-or-id> <type-or-id> <file> [UTF16] ...): compiles the files
# into <target> as its resources (FindResourceW, platform/resource/Resource.h). UTF16 after a
# file turns that UTF-8 text into UTF-16LE with a byte-order mark. Relative files are taken from
# the calling folder.
include_guard(GLOBAL)

include(${PROJECT_SOURCE_DIR}/cmake/HostTools.cmake)

if(NOT LMN45_32BIT_SUBSET AND NOT TARGET lmn45_embed)
  add_executable(lmn45_embed ${CMAKE_CURRENT_LIST_DIR}/ResourceEmbed.cpp ${PROJECT_SOURCE_DIR}/platform/base/Utf.cpp)
  target_include_directories(lmn45_embed PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(lmn45_embed PRIVATE ${LMN45_WARNINGS})
endif()

function(lmn45_add_resources target)
  set(args ${ARGN})
  set(tool_args "")
  set(files "")
  list(LENGTH args n)
  set(i 0)
  while(i LESS n)
    math(EXPR j "${i} + 1")
    math(EXPR k "${i} + 2")
    math(EXPR after "${i} + 3")
    if(k GREATER_EQUAL n)
      message(FATAL_ERROR "lmn45_add_resources(${target}): name, type and file expected")
    endif()
    list(GET args ${i} name)
    list(GET args ${j} type)
    list(GET args ${k} file)
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(mode raw)
    set(next ${after})
    if(after LESS n)
      list(GET args ${after} flag)
      if(flag STREQUAL "UTF16")
        set(mode utf16)
        math(EXPR next "${after} + 1")
      endif()
    endif()
    list(APPEND tool_args "${name}" "${type}" "${file}" ${mode})
    list(APPEND files "${file}")
    set(i ${next})
  endwhile()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  lmn45_host_tool(embed lmn45_embed)
  add_custom_command(OUTPUT ${out}
    COMMAND ${embed} ${out} ${tool_args}
    DEPENDS ${embed} ${files}
    COMMENT "Resources of ${target}" VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_link_libraries(${target} PRIVATE platform_resource)
endfunction()
