# Writes a player page script from one or more source scripts, in order.
# Usage: cmake -DOUTPUT=file -DINPUTS="a.js|b.js|..." -P bundle_player_script.cmake
# Source map comments are dropped: the page serves no map files.
if(NOT OUTPUT OR NOT INPUTS)
  message(FATAL_ERROR "bundle_player_script: OUTPUT and INPUTS are required")
endif()

string(REPLACE "|" ";" inputs "${INPUTS}")
set(bundle "")
foreach(input IN LISTS inputs)
  if(NOT EXISTS "${input}")
    message(FATAL_ERROR "bundle_player_script: ${input} is missing; run scripts/setup")
  endif()
  file(READ "${input}" text)
  string(REGEX REPLACE "\n//# sourceMappingURL=[^\n]*" "\n" text "${text}")
  get_filename_component(name "${input}" NAME)
  # The ";" keeps one part's last expression from running into the next part.
  string(APPEND bundle "/* ---- ${name} ---- */\n${text}\n;\n")
endforeach()

get_filename_component(dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
# Written beside and renamed, so a failed run never leaves half a script behind.
file(WRITE "${OUTPUT}.tmp" "${bundle}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
