// The product version of an engine's version resource (VS_VERSIONINFO), set when a
// product is packaged.
#pragma once

#include <string>
#include <vector>

// "a.b.c.d", each number 0 to 65535; false for anything else.
bool ParseVersion(const std::wstring& text, unsigned short numbers[4]);

// The resource with the product version set in its fixed information and in every
// "ProductVersion" string; empty when `resource` is no version resource.
std::vector<char> WithProductVersion(const std::vector<char>& resource, const std::wstring& version);

// The language-neutral or only version resource of `engine`; false when it has none.
bool ReadVersionResource(const std::wstring& engine, std::vector<char>& resource);

// The version resource of `engine` with product version `version`, for zulpack to write into
// the installer. Returns an empty text on success, else what went wrong.
std::wstring ProductVersionResource(const std::wstring& engine, const std::wstring& version,
                                    std::vector<char>& resource);
