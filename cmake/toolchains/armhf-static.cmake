# Cross build of one static executable for 32-bit ARM with Debian 12's arm-linux-gnueabihf
# toolchain. The libraries come from the armhf -dev packages that scripts/armhf-sysroot.sh unpacks
# under build/armhf-sysroot, OpenSSL from the trimmed build it puts there (scripts/armhf-openssl.sh);
# the C library is the cross toolchain's own. Code is built for size:
# every function and object in its own section, unused sections dropped at link time.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

get_filename_component(PLGHOST_ARMHF_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../../build/armhf-sysroot" ABSOLUTE)
if(NOT EXISTS "${PLGHOST_ARMHF_SYSROOT}/.packages")
  message(FATAL_ERROR "no armhf sysroot at ${PLGHOST_ARMHF_SYSROOT}: run scripts/armhf-sysroot.sh")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf "${PLGHOST_ARMHF_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Only static archives: the executable must not need a shared library on the device.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

set(_plg_arm_flags "-ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${_plg_arm_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_plg_arm_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -L${PLGHOST_ARMHF_SYSROOT}/usr/lib/arm-linux-gnueabihf -Wl,--gc-sections")

# pkg-config reads the sysroot's files only, and puts the sysroot before the paths it reports.
set(ENV{PKG_CONFIG_LIBDIR} "${PLGHOST_ARMHF_SYSROOT}/usr/lib/arm-linux-gnueabihf/pkgconfig:${PLGHOST_ARMHF_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${PLGHOST_ARMHF_SYSROOT}")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static)
