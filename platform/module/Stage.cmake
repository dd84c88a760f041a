# The staged drive tree: every deliverable under its Windows file name, as a link to the built
# file, in ${PROJECT_BINARY_DIR}/stage/drive_c/... A fresh root is made from it with
# lmn45::testing::TempRoot (platform/testing/TempRoot.h).
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/../version/Version.cmake)

set(LMN45_STAGE_DIR ${PROJECT_BINARY_DIR}/stage CACHE INTERNAL "The staged root")

# The staged tree's path of an absolute Windows path, into <out>.
function(lmn45_stage_path winpath out)
  string(REGEX MATCH "^([A-Za-z]):[\\/](.*)$" matched "${winpath}")
  if(NOT matched)
    message(FATAL_ERROR "lmn45_stage: not an absolute Windows path: ${winpath}")
  endif()
  string(TOLOWER "${CMAKE_MATCH_1}" drive)
  string(REPLACE "\\" "/" rest "${CMAKE_MATCH_2}")
  set(${out} "${LMN45_STAGE_DIR}/drive_${drive}/${rest}" PARENT_SCOPE)
endfunction()

# lmn45_stage(<target> "<Windows path>"), e.g. lmn45_stage(lmn45lld "C:\\Program Files\\Common Files\\Kestrelon\\lmn45lld.dll")
# A target without a version record of its own (lmn45_set_file_version) gets the suite's.
function(lmn45_stage target winpath)
  get_target_property(version ${target} LMN45_FILE_VERSION)
  if(NOT version)
    lmn45_set_file_version(${target} ${LMN45_SUITE_FILE_VERSION} PRODUCT_NAME "LMN45 driver suite")
  endif()
  lmn45_stage_path("${winpath}" link)
  get_filename_component(folder "${link}" DIRECTORY)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
    COMMAND ${CMAKE_COMMAND} -E create_symlink "$<TARGET_FILE:${target}>" "${link}"
    VERBATIM)
endfunction()

# lmn45_stage_folder("<Windows path>"): an empty folder of the staged tree, for folders that the
# system fills at run time.
function(lmn45_stage_folder winpath)
  lmn45_stage_path("${winpath}" folder)
  file(MAKE_DIRECTORY "${folder}")
endfunction()
