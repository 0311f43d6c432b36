# plg::backtrace: libbacktrace as GCC ships it (libgcc-12-dev). Its header lives in GCC's private
# include folder, which must not go on the include path as a whole (clang would then pick up
# GCC's own intrinsics headers), so the two public headers are copied into the build tree and
# the archive is linked by its full path. The compiler in use tells where both are.
if(TARGET plg::backtrace)
  return()
endif()

execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libbacktrace.a
  OUTPUT_VARIABLE _plg_bt_archive
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT IS_ABSOLUTE "${_plg_bt_archive}" OR NOT EXISTS "${_plg_bt_archive}")
  message(FATAL_ERROR "libbacktrace.a not found by ${CMAKE_CXX_COMPILER} (install libgcc-12-dev)")
endif()
get_filename_component(_plg_bt_dir "${_plg_bt_archive}" DIRECTORY)

set(_plg_bt_include "${CMAKE_BINARY_DIR}/plg-backtrace-include")
foreach(_header backtrace.h backtrace-supported.h)
  configure_file("${_plg_bt_dir}/include/${_header}" "${_plg_bt_include}/${_header}" COPYONLY)
endforeach()

add_library(plg::backtrace STATIC IMPORTED GLOBAL)
set_target_properties(plg::backtrace PROPERTIES
  IMPORTED_LOCATION "${_plg_bt_archive}"
  INTERFACE_INCLUDE_DIRECTORIES "${_plg_bt_include}")
