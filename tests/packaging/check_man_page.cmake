# Formats one manual page as man(1) shows it and as lintian checks it, and
# fails on any warning: a macro misused, a character groff lacks, a line it
# cannot break or fill.
#   cmake -DMAN=... -DGROFF=... -DPAGE=... -P check_man_page.cmake
if(NOT MAN AND NOT GROFF)
  message("SKIPPED: neither man nor groff is installed to format ${PAGE}")
  return()
endif()
# The same text in any user's locale.
set(ENV{LC_ALL} C.UTF-8)
set(ENV{MANWIDTH} 80)
# Each command's arguments are separated by "|" inside the list.
set(commands "")
if(MAN)
  list(APPEND commands "${MAN}|--warnings|-E|UTF-8|-l|-Tutf8|-Z|${PAGE}")
endif()
if(GROFF)
  # Every warning, the line-filling ones included.
  list(APPEND commands "${GROFF}|-ww|-z|-man|-Kutf8|-Tutf8|${PAGE}")
endif()
foreach(command IN LISTS commands)
  string(REPLACE "|" " " shown "${command}")
  string(REPLACE "|" ";" command "${command}")
  execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${shown} (status ${status}):\n${warnings}")
  endif()
  message(STATUS "${shown}: no warning")
endforeach()
