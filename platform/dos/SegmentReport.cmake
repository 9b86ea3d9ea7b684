# Prints what a DOS program's two segments hold and how much room is left in
# each, so that a change that eats the room shows in the build's output:
#   cmake -DNM=nm -DELF=NAME.elf -DNAME=NAME.EXE -P SegmentReport.cmake
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
foreach(symbol __code_size __image_end __bss_start __bss_end __stack_low __stack_top SEGMENT_LIMIT)
  if(NOT symbols MATCHES "([0-9a-fA-F]+) [a-zA-Z] ${symbol}\n")
    message(FATAL_ERROR "${ELF}: no symbol ${symbol}")
  endif()
  math(EXPR ${symbol} "0x${CMAKE_MATCH_1}")
endforeach()
math(EXPR code_free "${SEGMENT_LIMIT} - ${__code_size}")
math(EXPR bss "${__bss_end} - ${__bss_start}")
math(EXPR stack "${__stack_top} - ${__stack_low}")
math(EXPR data_free "${SEGMENT_LIMIT} - ${__stack_top}")
message("${NAME}: code segment ${__code_size} bytes, ${code_free} free; "
        "data segment ${__stack_top} bytes (constants and data ${__image_end}, "
        "bss ${bss}, stack ${stack}), ${data_free} free; of ${SEGMENT_LIMIT} each")
