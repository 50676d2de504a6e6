# Writes OUTPUT, an assembler file that holds the three tools byte for byte in the read-only
# section, each between the labels quorvane_<tool>_exe and quorvane_<tool>_exe_end:
#   cmake -DOUTPUT=PayloadData.s -Dlame=... -Doggenc=... -Dtag=... -P EmbedPayloads.cmake
# Payloads.cpp builds the catalogue records from these labels.
set(text "\t.section .rdata,\"dr\"\n")
foreach(tool IN ITEMS lame oggenc tag)
  if(NOT EXISTS "${${tool}}")
    message(FATAL_ERROR "${tool}.exe to embed not found: '${${tool}}'")
  endif()
  string(APPEND text
    "\t.globl quorvane_${tool}_exe\n"
    "\t.globl quorvane_${tool}_exe_end\n"
    "quorvane_${tool}_exe:\n"
    "\t.incbin \"${${tool}}\"\n"
    "quorvane_${tool}_exe_end:\n")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
