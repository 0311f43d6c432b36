# Compiler flags shared by every target of the project.
add_compile_options(-Wall -Wextra -Werror)
# 64-bit time_t and file offsets also on 32-bit ARM.
add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)
# File names in the objects (debug information, __FILE__, std::source_location) are relative to
# the source tree: no path of the build machine ends up in the executable. The build tree is
# mapped first so that the source tree's mapping (the later option) wins when one holds the other.
# (A compiler cache with a base directory hands the compiler paths relative to the build tree
# already, "../../src/...", which stay as they are.)
add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}/= -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)

# With PLGHOST_LTO the objects of the libraries and of main carry both their machine code and their
# intermediate form: plghost is optimised across the whole program at link time, while the test
# binaries link the plain machine code quickly. The tests' own objects go only into test binaries
# and are compiled plainly (see plg_lto_objects). A test binary links without the linker plug-in
# (plg_plain_link): with it, the linker hands every object's intermediate form to the optimiser
# again even when the link asks for no LTO (51 s instead of 3 s for one ARM test binary).
function(plg_lto_objects target)
  if(PLGHOST_LTO)
    target_compile_options(${target} PRIVATE -flto=auto -ffat-lto-objects)
  endif()
endfunction()

function(plg_plain_link target)
  if(PLGHOST_LTO)
    target_link_options(${target} PRIVATE -fno-use-linker-plugin)
  endif()
endfunction()

if(PLGHOST_SANITIZE)
  add_compile_options(-fsanitize=${PLGHOST_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${PLGHOST_SANITIZE})
endif()

# A static plghost links every library from its static archive; the test and benchmark programs
# link the same archives into their dynamic executables. Every function and object gets its own
# section, so that plghost's link drops the unused ones (the cross toolchain sets this already).
if(PLGHOST_STATIC)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  if(NOT CMAKE_CXX_FLAGS MATCHES "-ffunction-sections")
    add_compile_options(-ffunction-sections -fdata-sections)
  endif()
endif()

find_package(Threads REQUIRED)
link_libraries(Threads::Threads)

# plg_library(<name> <folder>): one static library from every source file of a folder under src/
# (a folder of headers only makes an INTERFACE library, linked with the INTERFACE keyword).
# Each library is listed in the global property PLGHOST_LIBRARIES (fuzz targets link them all).
function(plg_library name folder)
  file(GLOB _sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  _plg_static_library(${name} "${_sources}")
endfunction()

# plg_library_tree(<name> <folder>): like plg_library, over every source file below src/<folder>,
# for a library whose sources sit in subfolders by topic.
function(plg_library_tree name folder)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  _plg_static_library(${name} "${_sources}")
endfunction()

function(_plg_static_library name sources)
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    set_property(GLOBAL APPEND PROPERTY PLGHOST_LIBRARIES ${name})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  plg_lto_objects(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  set_property(GLOBAL APPEND PROPERTY PLGHOST_LIBRARIES ${name})
endfunction()
