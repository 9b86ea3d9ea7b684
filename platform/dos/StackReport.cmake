# Writes NAME.STK beside NAME.EXE: where the stack lies in the program's segment
# and the byte it is painted with at start-up, so that a run can tell afterwards
# how deep the stack went.
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
foreach(symbol __stack_low __stack_top __stack_paint)
  if(NOT symbols MATCHES "([0-9a-fA-F]+) [a-zA-Z] ${symbol}\n")
    message(FATAL_ERROR "${ELF}: no symbol ${symbol}")
  endif()
  string(TOUPPER ${CMAKE_MATCH_1} digits)
  string(REGEX REPLACE "^0+(....)$" "\\1" digits "${digits}")
  set(${symbol} ${digits})
endforeach()
string(SUBSTRING ${__stack_paint} 2 2 paint)
file(WRITE ${OUTPUT} "stack_low=0x${__stack_low} stack_high=0x${__stack_top} paint=0x${paint}\n")
