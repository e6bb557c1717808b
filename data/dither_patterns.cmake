# Built-in level patterns: qv-gen-dither-patterns writes every plane's set of every
# dither mode as a cache file into the build tree's data/ folder, and
# qv_data_halftone compiles them into the library.
add_executable(qv-gen-dither-patterns gen_dither_patterns.cpp)

set(QV_DITHER_PATTERN_FILES)
foreach(prefix 0600 fine)
  foreach(suffix "" "-TS")
    foreach(plane k c m y)
      list(APPEND QV_DITHER_PATTERN_FILES ${prefix}-${plane}${suffix}_cache09.bin)
    endforeach()
  endforeach()
endforeach()

set(qv_dither_pattern_outputs)
foreach(f IN LISTS QV_DITHER_PATTERN_FILES)
  list(APPEND qv_dither_pattern_outputs "${CMAKE_CURRENT_BINARY_DIR}/${f}")
endforeach()
add_custom_command(
  OUTPUT ${qv_dither_pattern_outputs}
  COMMAND qv-gen-dither-patterns "${CMAKE_CURRENT_BINARY_DIR}"
  DEPENDS qv-gen-dither-patterns
  COMMENT "Generating the built-in level patterns"
  VERBATIM)
add_custom_target(qv-dither-patterns DEPENDS ${qv_dither_pattern_outputs})

qv_embed(qv_data_halftone GROUP ditherPatterns DIR "${CMAKE_CURRENT_BINARY_DIR}"
  FILES ${QV_DITHER_PATTERN_FILES} DEPENDS qv-dither-patterns)
