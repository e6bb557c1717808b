# qv_embed(<library> GROUP <name> DIR <dir> FILES <f>... DEPENDS <targets>...)
# Makes the object library <library> from the generated files <dir>/<f>: a source
# that defines qv::embedded::<name>(), every file's name and bytes (src/embedded.h).
function(qv_embed library)
  cmake_parse_arguments(E "" "GROUP;DIR" "FILES;DEPENDS" ${ARGN})
  set(inputs)
  foreach(f IN LISTS E_FILES)
    list(APPEND inputs "${E_DIR}/${f}")
  endforeach()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${E_GROUP}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND qv-embed "${out}" "${E_GROUP}" ${inputs}
    DEPENDS qv-embed ${inputs} ${E_DEPENDS}
    COMMENT "Embedding ${E_GROUP}"
    VERBATIM)
  add_library(${library} OBJECT "${out}")
  target_include_directories(${library} PRIVATE "${PROJECT_SOURCE_DIR}/src")
endfunction()
