// A product's skin folder as its installer carries it: every file zipped as the window
// reads skin packages, except the SVG drawings under png-sources\, each of which becomes
// the PNG images Image\<name>.png, <name>@125.png ... <name>@200.png at the five display
// scales, drawn as the toolkit draws SVG.
#pragma once

#include <string>
#include <vector>

// False with `error` set (naming the file) when a file cannot be read, drawn or zipped.
bool ZipSkin(const std::wstring& skin, std::vector<char>& zip, std::wstring& error);
