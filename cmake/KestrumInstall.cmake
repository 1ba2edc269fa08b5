# What `cmake --install` puts under the prefix: the shared library with its soname, the
# public header, kestrum.pc, the CMake package (find_package(Kestrum) gives
# Kestrum::kestrum), the programs the README has users run (kestrum-sim, kestrum-veingen,
# kestrum-session, kestrum-netserver), the examples' sources under share/kestrum/examples,
# the udev rules, and the demo program, its language table and voice prompts and the Java
# jar where they are built.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS kestrum EXPORT KestrumTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/kestrum/kestrum.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrum)

# pkg-config: the paths are relative to the .pc file, so the package works under whatever
# prefix it is installed to.
set(_pcdir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH KESTRUM_PC_TO_PREFIX /root/${_pcdir} /root)
string(REGEX REPLACE "/$" "" KESTRUM_PC_TO_PREFIX "${KESTRUM_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/kestrum.pc.in ${CMAKE_BINARY_DIR}/kestrum.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kestrum.pc DESTINATION ${_pcdir})

set(_cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrum)
install(EXPORT KestrumTargets NAMESPACE Kestrum:: DESTINATION ${_cmakedir})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/KestrumConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/KestrumConfig.cmake INSTALL_DESTINATION ${_cmakedir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/KestrumConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/KestrumConfig.cmake ${CMAKE_BINARY_DIR}/KestrumConfigVersion.cmake
        DESTINATION ${_cmakedir})

# Installed programs that link the library find it beside them, under whatever prefix (the
# simulator links nothing of it).
file(RELATIVE_PATH _lib_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(_program_rpath "$ORIGIN/${_lib_from_bin}")

# These link the library's static form: they need no run path.
install(TARGETS kestrum-sim kestrum-veingen kestrum-session kestrum-netserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The examples as a project of their own, which finds the Kestrum installed beside it.
install(FILES ${CMAKE_SOURCE_DIR}/examples/CMakeLists.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrum/examples)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrum/examples
        FILES_MATCHING PATTERN "*.c" PATTERN "*.h" PATTERN "java" EXCLUDE)
# udev reads rules from <prefix>/lib/udev/rules.d (the system's is /usr/lib/udev/rules.d).
install(FILES ${CMAKE_SOURCE_DIR}/tools/udev/70-kestrum.rules DESTINATION lib/udev/rules.d)

# Lumora's data folder: its "config.ini" and voice folder, from which each user's own
# working folder is seeded.
if(TARGET lumora)
  set_target_properties(lumora PROPERTIES INSTALL_RPATH "${_program_rpath}")
  install(TARGETS lumora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(_lumora ${CMAKE_INSTALL_DATADIR}/lumora)
  foreach(dir ${CMAKE_SOURCE_DIR}/demo ${CMAKE_BINARY_DIR}/demo)
    install(FILES ${dir}/config.ini DESTINATION ${_lumora} OPTIONAL)
    install(DIRECTORY ${dir}/voice DESTINATION ${_lumora} OPTIONAL FILES_MATCHING PATTERN "*.wav")
  endforeach()
endif()
# The Java bridge's class in kestrum.jar.
if(TARGET kestrum_jar)
  get_target_property(_jar kestrum_jar JAR_FILE)
  install(FILES ${_jar} DESTINATION ${CMAKE_INSTALL_DATADIR}/java)
endif()
