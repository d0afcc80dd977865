# What `cmake --install` puts in a prefix, by the GNU directory conventions:
#   bin/qelshell with share/man/man1/qelshell.1, lib/libqelcore.so.* and
#   lib/qelVERSION/ (the script library), include/qel.h, and the two ways a
#   host's build finds the library, lib/pkgconfig/qelcore.pc and lib/cmake/Qel/
#   (find_package(Qel) gives Qel::qelcore). Every file refers to the others relatively, so the installed
#   tree may be moved as a whole.
include(CMakePackageConfigHelpers)

install(TARGETS qelcore EXPORT QelTargets)
install(TARGETS qelshell)
install(FILES docs/qelshell.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES include/qel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${QEL_LIBRARY_FILES} DESTINATION ${QEL_LIBRARY_DESTINATION})

# pkg-config: the prefix is found from the .pc file's own directory.
file(RELATIVE_PATH QEL_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" QEL_PC_TO_PREFIX "${QEL_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/qelcore.pc.in ${CMAKE_BINARY_DIR}/qelcore.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/qelcore.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# CMake: a package whose version 7.x satisfies any request for 7.y with y <= x.
set(QEL_CMAKE_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Qel)
install(EXPORT QelTargets NAMESPACE Qel:: DESTINATION ${QEL_CMAKE_DESTINATION})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QelConfig.cmake.in
  ${CMAKE_BINARY_DIR}/QelConfig.cmake INSTALL_DESTINATION ${QEL_CMAKE_DESTINATION})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QelConfig.cmake ${CMAKE_BINARY_DIR}/QelConfigVersion.cmake
  DESTINATION ${QEL_CMAKE_DESTINATION})
