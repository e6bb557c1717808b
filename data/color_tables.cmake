# Built-in colour tables and grey curves: qv-gen-color-tables writes them into the
# build tree's data/ folder, and qv_data_color compiles them into the library.
add_executable(qv-gen-color-tables gen_color_tables.cpp)

set(QV_COLOR_TABLE_FILES)
foreach(family normal vivid)
  foreach(gray gray-on gray-off)
    foreach(paper plain glossy tonersave)
      list(APPEND QV_COLOR_TABLE_FILES ct-${family}-${gray}-${paper}.bin)
    endforeach()
  endforeach()
endforeach()
list(APPEND QV_COLOR_TABLE_FILES
  ct-none-gray-on.bin ct-none-gray-off.bin ct-curve-normal.bin ct-curve-fine.bin)

set(qv_color_table_outputs)
foreach(f IN LISTS QV_COLOR_TABLE_FILES)
  list(APPEND qv_color_table_outputs "${CMAKE_CURRENT_BINARY_DIR}/${f}")
endforeach()
add_custom_command(
  OUTPUT ${qv_color_table_outputs}
  COMMAND qv-gen-color-tables "${CMAKE_CURRENT_BINARY_DIR}"
  DEPENDS qv-gen-color-tables
  COMMENT "Generating the built-in colour tables"
  VERBATIM)
add_custom_target(qv-color-tables DEPENDS ${qv_color_table_outputs})

qv_embed(qv_data_color GROUP colorTables DIR "${CMAKE_CURRENT_BINARY_DIR}"
  FILES ${QV_COLOR_TABLE_FILES} DEPENDS qv-color-tables)
