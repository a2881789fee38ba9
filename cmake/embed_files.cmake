# Generates a C++ source that holds files as byte arrays, read at build time.
# Called in script mode:
#   cmake -DOUT=<file.cpp> -DSYMBOL=<name> -DBASE=<dir> -DFILES=<a;b;c> -P embed_files.cmake
# The source defines, in namespace mq::embedded,
#   extern const std::span<const EmbeddedFile> SYMBOL;
# with the files in the order given, each under its path relative to BASE
# (with a leading "/"), and
#   extern const std::string_view SYMBOL_digest;
# the SHA-256 of every path and content in that order, so a program can tell
# the files apart without reading them.
set(body "")
set(table "")
set(digested "")
set(index 0)
foreach(file IN LISTS FILES)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(RELATIVE_PATH rel "${BASE}" "${file}")
  string(APPEND digested "/${rel}:${hex};")
  string(APPEND body "alignas(8) const unsigned char k${index}[] = {${bytes}0};\n")
  string(APPEND table "  {\"/${rel}\", std::string_view(reinterpret_cast<const char*>(k${index}), ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(SHA256 digest "${digested}")
file(WRITE "${OUT}.tmp"
"// Generated at build time from files of the source tree. Do not edit.
#include \"core/embedded.hpp\"

namespace mq::embedded {
namespace {
${body}
const EmbeddedFile kFiles[] = {
${table}  {\"\", std::string_view()},
};
}  // namespace

extern const std::span<const EmbeddedFile> ${SYMBOL};
const std::span<const EmbeddedFile> ${SYMBOL}(kFiles, ${index});
extern const std::string_view ${SYMBOL}_digest;
const std::string_view ${SYMBOL}_digest(\"${digest}\");
}  // namespace mq::embedded
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
