# A text file as DOS shows it: every line ending in CR LF, and only the
# characters every code page has (printable ASCII), which TYPE and EDIT show
# alike on any DOS PC.
#   cmake -DIN=text -DOUT=TEXT.TXT -P DosText.cmake
file(READ ${IN} text)
string(REGEX MATCH "[^\n -~]" stray "${text}")
if(NOT stray STREQUAL "")
  message(FATAL_ERROR "${IN} holds a character that is no printable ASCII")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
