# Writes the source that assembles every file under SKINS_DIR into the program (cmake -P).
# Each file's SHA-256 is written next to it, so a compiler cache sees a changed pack as a
# changed source even though .incbin reads the bytes itself.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${SKINS_DIR}/*")
list(SORT files)
set(asm "")
set(list "")
set(i 0)
foreach(f IN LISTS files)
  file(RELATIVE_PATH rel "${SKINS_DIR}" "${f}")
  get_filename_component(base "${rel}" NAME)
  if(base MATCHES "^\\." OR rel MATCHES "^README")
    continue()
  endif()
  file(SHA256 "${f}" sum)
  string(APPEND asm
    "// ${rel} sha256 ${sum}\n"
    "asm(\".section .rodata\\n.balign 16\\nzorel_skin_${i}:\\n.incbin \\\"${f}\\\"\\nzorel_skin_${i}_end:\\n.byte 0\\n.previous\\n\");\n"
    "extern \"C\" const unsigned char zorel_skin_${i}[];\nextern \"C\" const unsigned char zorel_skin_${i}_end[];\n")
  string(APPEND list "      {\"${rel}\", zorel_skin_${i}, size_t(zorel_skin_${i}_end - zorel_skin_${i})},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUT}.tmp"
"// Generated from skins/ by src/skin/embed.cmake.
#include <cstddef>
#include <vector>

#include \"skin/fs.h\"

${asm}
namespace zorel::skin {
std::vector<EmbeddedFile> EmbeddedSkinFiles() {
  return {
${list}  };
}
}  // namespace zorel::skin
")
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${OUT}.tmp" "${OUT}")
file(REMOVE "${OUT}.tmp")
