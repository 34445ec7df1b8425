# Runs speak and the quenda program on the same pho text (speak's string is
# examples/hello.pho) and requires byte-identical WAV files.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${SPEAK} ${VOICE} ${WORK}/library.wav
                RESULT_VARIABLE speak_status ERROR_VARIABLE speak_errors)
if(NOT speak_status EQUAL 0)
  message(FATAL_ERROR "speak ended with ${speak_status}: ${speak_errors}")
endif()
execute_process(COMMAND ${QUENDA} ${VOICE} ${PHO} ${WORK}/program.wav
                RESULT_VARIABLE program_status ERROR_VARIABLE program_errors)
if(NOT program_status EQUAL 0)
  message(FATAL_ERROR "quenda ended with ${program_status}: ${program_errors}")
endif()
file(SIZE ${WORK}/library.wav library_size)
if(library_size LESS_EQUAL 44)
  message(FATAL_ERROR "speak wrote no samples (${library_size} bytes)")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/library.wav ${WORK}/program.wav
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  file(SIZE ${WORK}/program.wav program_size)
  message(FATAL_ERROR "speak's WAV (${library_size} bytes) differs from the program's (${program_size} bytes)")
endif()
