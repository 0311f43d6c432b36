# Compiles through ccache when it is installed and no launcher was chosen (the environment's
# CMAKE_<LANG>_COMPILER_LAUNCHER or a cache entry wins). A rebuild of an unchanged file in any of
# the trees (ci, tsan, armhf-static, fuzz) is then a cache hit. PLGHOST_CCACHE=OFF turns it off.
option(PLGHOST_CCACHE "Compile through ccache when it is installed" ON)
if(PLGHOST_CCACHE)
  find_program(PLGHOST_CCACHE_PROGRAM ccache)
  if(PLGHOST_CCACHE_PROGRAM)
    foreach(_lang C CXX)
      if(NOT CMAKE_${_lang}_COMPILER_LAUNCHER)
        set(CMAKE_${_lang}_COMPILER_LAUNCHER "${PLGHOST_CCACHE_PROGRAM}")
      endif()
    endforeach()
  endif()
endif()
