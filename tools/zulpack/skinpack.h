// A product's skin folder as its installer carries it: every file zipped as the window
// reads skin packages, except the SVG drawings under png-sources\, each of which becomes
// the PNG images Image\<name>.png, <name>@125.png ... <name>@200.png at the five display
// scales, drawn as the toolkit draws SVG, and a PNG with 16-bit samples, stored with the
// 8-bit pixels the window draws of it (the same pixels, decoded several times faster).
#pragma once

#include <string>
#include <vector>

// False with `error` set (naming the file) when a file cannot be read, drawn or zipped.
bool ZipSkin(const std::wstring& skin, std::vector<char>& zip, std::wstring& error);
