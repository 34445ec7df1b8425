# What `cmake --install` (and `make install PREFIX=...`) puts in place: the
# public header, the shared and static libraries, quenda.pc for pkg-config,
# the CMake package (find_package(Quenda)), the programs, the man page and the
# bundled voice. Also builds examples/ against the shared library.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The library's version, not the program's: the soname follows it.
get_target_property(QUENDA_LIBRARY_VERSION quenda_shared VERSION)
if(NOT QUENDA_LIBRARY_VERSION)
  set(QUENDA_LIBRARY_VERSION ${PROJECT_VERSION})
endif()

# ---- Header and libraries ----------------------------------------------------
# The one header is the whole interface; nothing of src/ is installed.
install(FILES ${CMAKE_SOURCE_DIR}/include/quenda/quenda.h ${CMAKE_SOURCE_DIR}/include/quenda/quenda_types.h
              ${CMAKE_SOURCE_DIR}/include/quenda/quenda_text.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quenda)

# The soname's interface is the header's calls: a version script keeps
# everything else local, whatever visibility the compiler gave it.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  target_link_options(quenda_shared PRIVATE "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/quenda.map")
  set_property(TARGET quenda_shared APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/quenda.map)
endif()
set_target_properties(quenda_shared PROPERTIES EXPORT_NAME quenda)
set_target_properties(quenda_static PROPERTIES EXPORT_NAME quenda_static)
install(TARGETS quenda_shared quenda_static EXPORT QuendaTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The text front end's calls, where they were built: a library of their own
# (Quenda::text) beside libquenda; the Python package loads it from there.
if(TARGET quenda_text_shared)
  install(TARGETS quenda_text_shared EXPORT QuendaTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()

# ---- The C++ runtime --------------------------------------------------------
# A C program linking the static library needs the C++ runtime: the libraries
# the C++ compiler links beyond those the C compiler links.
set(QUENDA_CXX_RUNTIME "")
foreach(lib ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
  if(NOT lib IN_LIST CMAKE_C_IMPLICIT_LINK_LIBRARIES AND NOT lib IN_LIST QUENDA_CXX_RUNTIME)
    list(APPEND QUENDA_CXX_RUNTIME ${lib})
  endif()
endforeach()

# ---- CMake package -----------------------------------------------------------
set(QUENDA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quenda)
install(EXPORT QuendaTargets NAMESPACE Quenda:: DESTINATION ${QUENDA_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QuendaConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/QuendaConfig.cmake
                              INSTALL_DESTINATION ${QUENDA_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QuendaConfigVersion.cmake
                                 VERSION ${QUENDA_LIBRARY_VERSION}
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QuendaConfig.cmake ${CMAKE_BINARY_DIR}/QuendaConfigVersion.cmake
        DESTINATION ${QUENDA_CMAKE_DIR})

# ---- pkg-config --------------------------------------------------------------
list(TRANSFORM QUENDA_CXX_RUNTIME PREPEND "-l" OUTPUT_VARIABLE QUENDA_PC_LIBS_PRIVATE)
list(JOIN QUENDA_PC_LIBS_PRIVATE " " QUENDA_PC_LIBS_PRIVATE)
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(QUENDA_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(QUENDA_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
# The prefix is only known when installing (cmake --install --prefix may
# change it), so the file is written then; the placeholder survives this pass.
set(QUENDA_PC_PREFIX "@QUENDA_PC_PREFIX@")
set(quenda_pc_files quenda)
if(TARGET quenda_text_shared)
  list(APPEND quenda_pc_files quenda-text)
endif()
foreach(pc ${quenda_pc_files})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc.in @ONLY)
  install(CODE "
    set(QUENDA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc.in\"
                   \"${CMAKE_BINARY_DIR}/pkgconfig/install/${pc}.pc\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
         TYPE FILE FILES \"${CMAKE_BINARY_DIR}/pkgconfig/install/${pc}.pc\")
  ")
endforeach()


# ---- Programs, man pages, voices, docs ---------------------------------------
# The programs a user runs; quenda-dbwrite and quenda-toyvoice make test
# databases and stay in the build tree.
set(QUENDA_PROGRAMS quenda quenda-say quenda-db quenda-build quenda-codevoice)
foreach(program ${QUENDA_PROGRAMS})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# The man pages name the installed voices' folder and the docs' folder:
# written when installing, so that cmake --install --prefix DIR names DIR.
set(QUENDA_MAN_PAGES quenda quenda-db quenda-build quenda-codevoice quenda-pho)
if(TARGET quenda-say)
  list(APPEND QUENDA_MAN_PAGES quenda-say)
endif()
install(CODE "
  set(data \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
  foreach(page ${QUENDA_MAN_PAGES})
    file(READ \"${CMAKE_SOURCE_DIR}/docs/man/\${page}.1\" text)
    string(REPLACE \"@DATADIR@\" \"\${data}\" text \"\${text}\")
    string(REPLACE \"@DOCDIR@\" \"\${data}/doc/quenda\" text \"\${text}\")
    file(WRITE \"${CMAKE_BINARY_DIR}/man/\${page}.1\" \"\${text}\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\"
         TYPE FILE FILES \"${CMAKE_BINARY_DIR}/man/\${page}.1\")
  endforeach()
")
# The bundled voice, and every voice `make voices` has built (found when
# installing, so that voices built after configuring are installed too),
# each with its notice.
install(FILES ${CMAKE_SOURCE_DIR}/voices/kal16 ${CMAKE_SOURCE_DIR}/voices/kal16.NOTICE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quenda/voices)
install(CODE "
  file(GLOB notices \"${CMAKE_BINARY_DIR}/voices/*.NOTICE\")
  foreach(notice \${notices})
    string(REGEX REPLACE \"[.]NOTICE$\" \"\" voice \"\${notice}\")
    if(EXISTS \"\${voice}\")
      file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/quenda/voices\"
           TYPE FILE FILES \"\${voice}\" \"\${notice}\")
    endif()
  endforeach()
")
# The docs: the place the library's messages send a user to (QUENDA_HOMEPAGE).
file(GLOB QUENDA_DOCS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE ${QUENDA_DOCS}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quenda)

# ---- Examples ----------------------------------------------------------------
add_subdirectory(${CMAKE_SOURCE_DIR}/examples ${CMAKE_BINARY_DIR}/examples)
