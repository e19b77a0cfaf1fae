# SPDX-License-Identifier: GPL-2.0-or-later
# Writes OUTPUT, a C++ source that holds the bytes of PNG (none when PNG is empty) as the window
# icon: cmake -DPNG=icon.png -DOUTPUT=window_icon.cpp -P embed_icon.cmake
set(bytes "")
if(PNG)
  file(READ "${PNG}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    "
                       bytes "${bytes}")
endif()
file(WRITE "${OUTPUT}.new"
     "// SPDX-License-Identifier: GPL-2.0-or-later\n"
     "// Made at build time from the rendered icon.\n"
     "#include \"platform/host/sdl/sdl_window_icon.h\"\n\n"
     "namespace {\n"
     "constexpr unsigned char png[] = {\n    ${bytes}0};\n"
     "}  // namespace\n\n"
     "std::span<const unsigned char> windowIconPng() {\n"
     "    return {png, sizeof png - 1};\n"
     "}\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
