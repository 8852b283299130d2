# Install layout (GNUInstallDirs): the tool in bin/, libsignpost-host.so.0 in the library
# folder, the module with its run-time libraries and the engine's compiled built-in code in
# ${libdir}/signpost/ (where the host library looks for it), headers in include/signpost/,
# a pkg-config file and a CMake package giving signpost::host.

set(SIGNPOST_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/signpost)
set(SIGNPOST_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/signpost)

if(TARGET signpost_tool)
  install(TARGETS signpost_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS signpost_host_library EXPORT signpostTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/signpost
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The module loads its libraries by their versioned names: no development links there.
install(TARGETS signpost signpost-sockets signpost-detect
        LIBRARY DESTINATION ${SIGNPOST_INSTALL_MODULEDIR} NAMELINK_SKIP)
install(FILES $<TARGET_FILE_DIR:signpost>/engine-self-hosted.cache
        DESTINATION ${SIGNPOST_INSTALL_MODULEDIR} OPTIONAL)
get_property(beside_module GLOBAL PROPERTY SIGNPOST_BESIDE_MODULE)
if(beside_module)
  install(TARGETS ${beside_module}
          LIBRARY DESTINATION ${SIGNPOST_INSTALL_MODULEDIR} NAMELINK_SKIP
          RUNTIME DESTINATION ${SIGNPOST_INSTALL_MODULEDIR})
endif()

# The tool's manual page and bash completion, where the tool has them.
if(EXISTS ${PROJECT_SOURCE_DIR}/tool/signpost.1)
  install(FILES ${PROJECT_SOURCE_DIR}/tool/signpost.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/tool/signpost.bash-completion)
  install(FILES ${PROJECT_SOURCE_DIR}/tool/signpost.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME signpost)
endif()

# Relative to the file's own folder, so that the package works from whatever prefix it is
# installed or unpacked into.
file(RELATIVE_PATH SIGNPOST_PC_PREFIX_FROM_PCDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/signpost.pc.in ${PROJECT_BINARY_DIR}/signpost.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/signpost.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

include(CMakePackageConfigHelpers)
install(EXPORT signpostTargets NAMESPACE signpost:: DESTINATION ${SIGNPOST_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/signpostConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/signpostConfig.cmake
                              INSTALL_DESTINATION ${SIGNPOST_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/signpostConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/signpostConfig.cmake
              ${PROJECT_BINARY_DIR}/signpostConfigVersion.cmake
        DESTINATION ${SIGNPOST_INSTALL_CMAKEDIR})

# Without the tests, the default build is what gets installed (and what that needs): the
# test-support libraries and test programs stay declared but are not built.
function(signpost_build_only_installed_targets)
  get_property(beside_module GLOBAL PROPERTY SIGNPOST_BESIDE_MODULE)
  set(wanted signpost_tool signpost_host_library signpost signpost-sockets signpost-detect
             ${beside_module})
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${children})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(NOT target IN_LIST wanted AND NOT type STREQUAL "INTERFACE_LIBRARY")
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
      endif()
    endforeach()
  endwhile()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
