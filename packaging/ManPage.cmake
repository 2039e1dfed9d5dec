# Writes the man page of PROGRAM from its own --help and --version, gzipped
# without a time stamp: cmake -DPROGRAM=... -DNAME=... -DHELP2MAN=...
# -DGZIP=... -DOUTPUT=page.1.gz -P ManPage.cmake
set(summaries
  "velmora-cli=Velmora's listing copier without windows, for scripts"
  "velmora=copy marketplace listings into listing-tool upload files")
foreach(entry ${summaries})
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 key)
  if(key STREQUAL NAME)
    list(GET pair 1 summary)
  endif()
endforeach()

get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
set(ENV{QT_QPA_PLATFORM} offscreen)
set(page "${folder}/${NAME}.1")

# Each command's own help goes into the page of velmora-cli; both pages say
# where the settings live.
set(details "")
if(NAME STREQUAL "velmora-cli")
  execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help failed")
  endif()
  string(REGEX MATCHALL "\n  [a-z][a-z-]*  " lines "${help}")
  set(details "[COMMANDS IN DETAIL]\n")
  foreach(line ${lines})
    string(STRIP "${line}" command)
    execute_process(COMMAND "${PROGRAM}" ${command} --help OUTPUT_VARIABLE commandHelp RESULT_VARIABLE status)
    if(status EQUAL 0)
      string(APPEND details ".SS ${command}\n.nf\n${commandHelp}\n.fi\n")
    endif()
  endforeach()
endif()
string(APPEND details "[FILES]\nThe app folder holds velmora.ini, the settings files re.txt, setsy.txt, app.txt\n"
                      "and ifapp.txt, and the output named by bare file names. It is --app-folder DIR,\n"
                      "else VELMORA_APP_FOLDER, else the program's own folder for a portable copy,\n"
                      "else ~/.local/share/velmora for an installed program.\n")
set(include "${folder}/${NAME}.h2m")
file(WRITE "${include}" "${details}")

execute_process(
  COMMAND "${HELP2MAN}" --no-info --section=1 "--name=${summary}"
          "--include=${include}" --output=${page} "${PROGRAM}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${PROGRAM}")
endif()
# help2man dates the page with today; SOURCE_DATE_EPOCH keeps it fixed.
execute_process(COMMAND "${GZIP}" -9nf "${page}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${page}")
endif()
