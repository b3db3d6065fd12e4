# Writes the page template into a C++ source as one raw string literal:
#   cmake -DINPUT=page.html -DOUTPUT=page_template.cpp -P embed_page.cmake
file(READ "${INPUT}" page)
string(FIND "${page}" ")oxu_page\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; edit that file instead.\n#include \"page_writer.hpp\"\n\nnamespace oxu::trace {\n\nstd::string_view built_in_page_template() {\n  static constexpr char kPage[] = R\"oxu_page(${page})oxu_page\";\n  return {kPage, sizeof(kPage) - 1};\n}\n\n}  // namespace oxu::trace\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
