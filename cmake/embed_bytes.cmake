# Writes a C++ file holding the bytes of IN as vt::viewer::k_icon_png (a span of bytes).
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}" "// Generated from assets/icon.png.\n#include <cstddef>\n#include <cstdint>\nnamespace vt::viewer {\nextern const uint8_t k_icon_png[];\nextern const size_t k_icon_png_size;\nconst uint8_t k_icon_png[] = {${bytes}};\nconst size_t k_icon_png_size = sizeof(k_icon_png);\n}\n")
