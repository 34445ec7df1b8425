# Run at install time (from python/CMakeLists.txt, which sets the QUENDA_PY_*
# variables): installs the package, records where the library lies relative
# to it, and installs the Python programs pointing at the package.
set(prefix "${CMAKE_INSTALL_PREFIX}")
# The package goes where a Python of this prefix looks: the prefix's own
# python3, the system's, or the one the build found, the first that looks
# somewhere under the prefix. Where none does, into lib/python3/site-packages,
# a folder that does not change with Python's version, which the user puts
# in PYTHONPATH (the README says so).
set(pydir "")
if(QUENDA_PY_DIR)
  set(pydir "${QUENDA_PY_DIR}")
else()
  foreach(python "${prefix}/bin/python3" /usr/bin/python3 "${QUENDA_PY_EXE}")
    if(NOT pydir AND EXISTS "${python}")
      execute_process(COMMAND "${python}" "${QUENDA_PY_SOURCE}/install_dir.py" "${prefix}"
                      OUTPUT_VARIABLE pydir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
      if(failed)
        set(pydir "")
      endif()
    endif()
  endforeach()
  if(NOT pydir)
    set(pydir "lib/python3/site-packages")
    message(STATUS "No Python looks in ${prefix} for modules: the quenda package is in "
                   "${prefix}/${pydir}; set PYTHONPATH=${prefix}/${pydir} to import it")
  endif()
endif()
if(NOT IS_ABSOLUTE "${pydir}")
  set(pydir "${prefix}/${pydir}")
endif()
set(libdir "${QUENDA_PY_LIBDIR}")
if(NOT IS_ABSOLUTE "${libdir}")
  set(libdir "${prefix}/${libdir}")
endif()
set(bindir "${QUENDA_PY_BINDIR}")
if(NOT IS_ABSOLUTE "${bindir}")
  set(bindir "${prefix}/${bindir}")
endif()

file(INSTALL "${QUENDA_PY_SOURCE}/quenda" DESTINATION "${pydir}"
     FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
# The library's place relative to the package, so that a moved prefix works.
file(RELATIVE_PATH rel_lib "${pydir}/quenda" "${libdir}")
# Files made here are written in the build tree first, then installed.
set(staging "${QUENDA_PY_STAGING}")
file(MAKE_DIRECTORY "${staging}")
file(WRITE "${staging}/_installed.py"
     "# Written by the install: where the library lies, relative to this folder.\nLIBDIR = \"${rel_lib}\"\n")
file(INSTALL "${staging}/_installed.py" DESTINATION "${pydir}/quenda")

file(RELATIVE_PATH rel_pkg "${bindir}" "${pydir}")
foreach(program ${QUENDA_PY_PROGRAMS})
  get_filename_component(name "${program}" NAME)
  file(READ "${program}" text)
  string(REPLACE "@PACKAGE_DIR@" "${rel_pkg}" text "${text}")
  file(WRITE "${staging}/${name}" "${text}")
  file(INSTALL "${staging}/${name}" DESTINATION "${bindir}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
