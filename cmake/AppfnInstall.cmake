# Install rules: the function's binary, and the layers as a package for
# writing other functions (static libraries, public headers, a CMake
# package `appfn` with targets appfn::<layer>, a pkg-config file `appfn`).
# Everything is relative to the install prefix, so an installed tree may be
# moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

function(appfn_install binary)
  set(cmake_dir "${CMAKE_INSTALL_LIBDIR}/cmake/appfn")
  install(TARGETS ${binary} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  install(TARGETS ${ARGN} EXPORT appfnTargets
          ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
          FILE_SET HEADERS DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
  install(EXPORT appfnTargets NAMESPACE appfn:: DESTINATION "${cmake_dir}")

  configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/appfnConfig.cmake.in"
      "${PROJECT_BINARY_DIR}/appfnConfig.cmake" INSTALL_DESTINATION "${cmake_dir}")
  # Before 1.0 a minor version may change the interfaces.
  write_basic_package_version_file("${PROJECT_BINARY_DIR}/appfnConfigVersion.cmake"
      VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMinorVersion)
  install(FILES "${PROJECT_BINARY_DIR}/appfnConfig.cmake"
                "${PROJECT_BINARY_DIR}/appfnConfigVersion.cmake"
          DESTINATION "${cmake_dir}")

  # pkg-config: the libraries in link order, from the top layer down.
  set(pc_libs "")
  foreach(target ${ARGN})
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
      set(name ${target})
    endif()
    list(PREPEND pc_libs "-l${name}")
  endforeach()
  list(JOIN pc_libs " " APPFN_PC_LIBS)
  set(pc_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  file(RELATIVE_PATH APPFN_PC_PREFIX "/${pc_dir}" "/")
  string(REGEX REPLACE "/$" "" APPFN_PC_PREFIX "${APPFN_PC_PREFIX}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/appfn.pc.in"
                 "${PROJECT_BINARY_DIR}/appfn.pc" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/appfn.pc" DESTINATION "${pc_dir}")
endfunction()
