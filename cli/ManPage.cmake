# Makes the man page of kvt from its help text: cmake -DKVT=... -DHELP2MAN=... -DOUTPUT=...
# -DLOCALE_DIR=... -P ManPage.cmake
#
# help2man writes German headings and reads "Aufruf:" as the synopsis only under a German locale.
# Build machines often have none generated, so one is made into LOCALE_DIR (once); where that is
# impossible the page keeps help2man's English headings, with the text unchanged.

foreach(var KVT HELP2MAN OUTPUT LOCALE_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ManPage.cmake: ${var} fehlt")
  endif()
endforeach()

set(locale de_DE.UTF-8)
if(NOT EXISTS ${LOCALE_DIR}/${locale})
  find_program(LOCALEDEF localedef)
  if(LOCALEDEF)
    file(MAKE_DIRECTORY ${LOCALE_DIR})
    execute_process(COMMAND ${LOCALEDEF} -i de_DE -f UTF-8 ${LOCALE_DIR}/${locale}
      RESULT_VARIABLE localedef_result OUTPUT_QUIET ERROR_QUIET)
  endif()
endif()

set(h2m_args --no-info --help-option=--help-all --version-option=--version
  "--name=die Bibliothek der Verwaltungssuite auf der Kommandozeile"
  --section=1 "--manual=Verbinto" --output=${OUTPUT})
if(EXISTS ${LOCALE_DIR}/${locale}/LC_CTYPE)
  set(ENV{LOCPATH} ${LOCALE_DIR})
  list(APPEND h2m_args --locale=${locale})
else()
  # Still UTF-8 in, UTF-8 out.
  set(ENV{LC_ALL} C.UTF-8)
endif()
execute_process(COMMAND ${HELP2MAN} ${h2m_args} ${KVT} RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man: ${errors}")
endif()
