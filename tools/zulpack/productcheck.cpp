/*
 * Checks a product folder before it is packed, gathering every finding as a PackProblem instead of
 * stopping at the first. CheckProductFolder compiles each script with CheckScript, runs the
 * compiled configuration in a fresh Lua state to read the globals the engine needs, checks that
 * the payload has files, then appends the skin's findings. CheckSkinFolder works in two passes: it
 * parses every layout XML and collects the Font ids of all files first, and only then runs
 * CheckLayout on each document, so a font defined in one file may be used in another.
 * DescribeProblem turns a finding into one printable line.
 */
#include "productcheck.h"

#include <windows.h>

#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <set>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "duilib/skinsource.h"
#include "duilib/uimanager.h"
#include "duilib/uirender.h"
#include "luachunk.h"
#include "pugixml.hpp"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/textconv.h"
#include "resourcepack.h"
#include "skinzip.h"

// CheckConfiguration requires global_app_id to be a number and the other two to be non-empty
// strings.
const char* const kRequiredConfigurationKeys[3] = {"global_product_name", "global_app_id", "global_main_app_name"};

namespace {

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool EndsWithNoCase(const std::wstring& text, const wchar_t* end) {
  const size_t length = wcslen(end);
  return text.size() >= length && _wcsicmp(text.c_str() + text.size() - length, end) == 0;
}

// A Lua message "file:line: what" as a problem of `file` at that line.
PackProblem LuaProblem(const std::wstring& file, const std::string& message) {
  PackProblem problem;
  problem.file = file;
  std::smatch found;
  if (std::regex_match(message, found, std::regex("[^\\n]*?:(\\d+): ([\\s\\S]*)"))) {
    problem.line = std::stoi(found[1]);
    problem.text = Utf8ToWide(found[2].str().c_str());
  } else {
    problem.text = Utf8ToWide(message.c_str());
  }
  return problem;
}

// Compiles the script `name`; the chunk goes to `chunk`.
bool CheckScript(const std::wstring& folder, const std::wstring& name, bool required, std::vector<char>& chunk,
                 std::vector<PackProblem>& problems) {
  // A missing script is a problem only when required, but false comes back either way, so the
  // caller skips its further checks.
  const std::wstring path = folder + L"\\" + name;
  if (!IsFile(path)) {
    if (required) problems.push_back({name, 0, 0, L"missing: every product has this script"});
    return false;
  }
  std::vector<char> source;
  if (!ReadWholeFile(path, source)) {
    problems.push_back({name, 0, 0, L"cannot be read (error " + std::to_wstring(GetLastError()) + L")"});
    return false;
  }
  std::string error;
  // chunk is filled only on a successful compile.
  if (CompileLuaChunk(name, source, chunk, error)) return true;
  PackProblem problem = LuaProblem(name, error);
  // A column is asked for only when a line was found in the message.
  if (problem.line) problem.column = LuaErrorColumn(name, source, error);
  problems.push_back(problem);
  return false;
}

// Runs the configuration chunk in a state of its own and checks the keys the engine reads.
void CheckConfiguration(const std::wstring& folder, const std::vector<char>& chunk,
                        std::vector<PackProblem>& problems) {
  const std::wstring name = L"GLOBAL_VAR.lua";
  // Each call runs in a new state, closed by the guard on every return, so nothing the
  // configuration defines outlasts the check.
  lua_State* L = luaL_newstate();
  if (!L) return;
  ScopeGuard close([L] { lua_close(L); });
  luaL_openlibs(L);
  // Lua uses a chunk name starting with '=' as is in its messages, so errors read
  // "GLOBAL_VAR.lua:N: ..." and LuaProblem can take the line from them.
  if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=GLOBAL_VAR.lua") != LUA_OK ||
      lua_pcall(L, 0, 0, 0) != LUA_OK) {
    // A configuration that calls host functions runs only in the engine.
    PackProblem problem = LuaProblem(name, lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
    problem.text = L"does not run outside the engine (" + problem.text + L"); its keys are not checked";
    // Only a warning: such a configuration may be correct in the engine, so packing continues with
    // its keys unchecked.
    problem.warning = true;
    problems.push_back(problem);
    return;
  }
  for (const char* key : kRequiredConfigurationKeys) {
    lua_getglobal(L, key);
    const bool number = strcmp(key, "global_app_id") == 0;
    const bool set = number ? lua_type(L, -1) == LUA_TNUMBER
                            : lua_type(L, -1) == LUA_TSTRING && lua_rawlen(L, -1) > 0;
    if (!set)
      problems.push_back({name, 0, 0,
                          Utf8ToWide(key) + (number ? L" is not set to a number" : L" is not set to a text") +
                              L"; the engine needs it (see docs/authoring.md)"});
    lua_pop(L, 1);
  }
  lua_getglobal(L, "global_webview2_required");
  // Unset (nil) means the runtime is needed; otherwise Lua truth decides, so only false or a value
  // Lua treats as false turns it off. Example: false turns it off, while 0 still requires the
  // bootstrapper.
  const bool webView2 = lua_isnil(L, -1) || lua_toboolean(L, -1);
  lua_pop(L, 1);
  if (webView2 && !IsFile(folder + L"\\MicrosoftEdgeWebview2Setup.exe"))
    problems.push_back({L"MicrosoftEdgeWebview2Setup.exe", 0, 0,
                        L"missing, and the configuration needs the WebView2 runtime (set "
                        L"global_webview2_required = false in GLOBAL_VAR.lua when the product does not)"});
}

void CheckPayload(const std::wstring& folder, std::vector<PackProblem>& problems) {
  std::vector<std::wstring> files;
  // A missing payload folder and an empty one give the same problem.
  if (IsFolder(folder + L"\\payload")) ListFiles(folder + L"\\payload", L"", files);
  if (files.empty())
    problems.push_back({L"payload", 0, 0, L"has no files: the installer would install nothing"});
}

// An image the skin names, as the toolkit looks for it; a PNG drawn as png-sources\<name>.svg
// is rendered into the images when the product is packed.
bool SkinHasImage(const std::wstring& skin, std::wstring file) {
  // Slashes become backslashes so names written either way are looked up the same.
  for (wchar_t& c : file)
    if (c == L'/') c = L'\\';
  if (IsFile(skin + L"\\" + file)) return true;
  const size_t slash = file.rfind(L'\\');
  const std::wstring stem = file.substr(slash == std::wstring::npos ? 0 : slash + 1);
  // Failing a direct match, a PNG may come from an SVG of the same stem in png-sources.
  // "img/btn.png" then checks skin\png-sources\btn.svg, dropping the subfolder. The && evaluates
  // the stem's cut of four characters only when the name ends in ".png".
  return EndsWithNoCase(file, L".png") && IsFile(skin + L"\\png-sources\\" + stem.substr(0, stem.size() - 4) + L".svg");
}

// One parsed skin file. The raw text is kept beside the document so pugixml offsets can become
// line and column; CheckSkinFolder holds these through unique_ptr because pugi::xml_document
// cannot be copied.
struct SkinFile {
  std::wstring name;  // relative to the product folder
  std::string text;
  pugi::xml_document document;
};

// Depth-first, parent before children, over element nodes only; the node passed in is not visited
// itself.
void ForEachElement(pugi::xml_node node, const std::function<void(pugi::xml_node)>& visit) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    visit(child);
    ForEachElement(child, visit);
  }
}

// The element's place: its "<".
void Locate(const SkinFile& file, pugi::xml_node node, PackProblem& problem) {
  problem.file = file.name;
  // offset_debug gives a negative value when no offset is known, and the > 0 test also keeps the
  // read inside the text. When the offset lands just after '<', it is stepped back onto it so the
  // column points at the tag's start.
  ptrdiff_t offset = node.offset_debug();
  if (offset > 0 && file.text[offset - 1] == '<') --offset;
  const DuiLib::TTextPlace place = DuiLib::TextPlaceOf(file.text, offset);
  problem.line = place.line;
  problem.column = place.column;
}

// One layout file as the toolkit reads it: its elements and attributes, the images, files
// and fonts it names.
void CheckLayout(const std::wstring& skin, const SkinFile& file, const std::set<int>& fonts,
                 std::vector<PackProblem>& problems) {
  ForEachElement(file.document, [&](pugi::xml_node node) {
    const std::wstring element = Utf8ToWide(node.name());
    // An unknown element is an error and its attributes go unchecked, but ForEachElement still
    // visits its children, since the return only ends this visit.
    if (DuiLib::ClassifyLayoutName(element, L"", L"") == DuiLib::LayoutName::kUnknownElement) {
      PackProblem problem;
      problem.text = L"unknown element " + element + L": the window would leave it out";
      Locate(file, node, problem);
      problems.push_back(problem);
      return;
    }
    // Each attribute gives at most one problem: the first matching branch below wins, and an
    // attribute that passes all of them adds nothing.
    for (pugi::xml_attribute attribute : node.attributes()) {
      const std::wstring name = Utf8ToWide(attribute.name());
      const std::wstring value = Utf8ToWide(attribute.value());
      PackProblem problem;
      if (DuiLib::ClassifyLayoutName(element, name, value) == DuiLib::LayoutName::kUnknownAttribute) {
        problem.text = element + L" attribute " + name + L" is not read by the toolkit: it is ignored";
        problem.warning = true;
      } else if (EndsWithNoCase(name, L"image") && !value.empty()) {
        const std::wstring image = DuiLib::ParseImageDescriptor(value).file;
        if (image.empty())
          problem.text = element + L" " + name + L" names no file: " + value;
        else if (!SkinHasImage(skin, image))
          problem.text = element + L" " + name + L" names " + image + L", which the skin does not have";
      } else if (element == L"Include" && name == L"source" && !IsFile(skin + L"\\" + value)) {
        problem.text = L"Include names " + value + L", which the skin does not have";
      } else if ((name == L"font" || name == L"hotfont") && element != L"Font" &&
                 !fonts.count(_wtoi(value.c_str()))) {
        problem.text = element + L" " + name + L" " + value + L" is no Font id of the skin";
      }
      if (problem.text.empty()) continue;
      Locate(file, node, problem);
      problems.push_back(problem);
    }
  });
}

}  // namespace

std::wstring DescribeProblem(const std::wstring& folder, const PackProblem& problem) {
  std::wstring where = folder + L"\\" + problem.file;
  if (problem.line) where += L":" + std::to_wstring(problem.line);
  if (problem.line && problem.column) where += L":" + std::to_wstring(problem.column);
  return (problem.warning ? L"warning: " : L"") + where + L": " + problem.text;
}

std::vector<PackProblem> CheckSkinFolder(const std::wstring& folder, const std::wstring& skin) {
  std::vector<PackProblem> problems;
  const std::wstring root = folder + L"\\" + skin;
  // Without the root layout nothing else in the skin is checked.
  if (!IsFile(root + L"\\Layout\\Layout.xml")) {
    problems.push_back({skin + L"\\Layout\\Layout.xml", 0, 0, L"missing: the installer's window is drawn from it"});
    return problems;
  }
  std::vector<std::wstring> names;
  ListFiles(root, L"", names);
  std::vector<std::unique_ptr<SkinFile>> files;
  std::set<int> fonts;
  for (const std::wstring& name : names) {
    // Only .xml files are parsed, and any under png-sources is passed over. ListFiles gives names
    // relative to root, as the paths built below assume.
    if (!EndsWithNoCase(name, L".xml") || name.compare(0, 12, L"png-sources\\") == 0) continue;
    auto file = std::make_unique<SkinFile>();
    file->name = skin + L"\\" + name;
    std::vector<char> bytes;
    if (!ReadWholeFile(root + L"\\" + name, bytes)) {
      problems.push_back({file->name, 0, 0, L"cannot be read (error " + std::to_wstring(GetLastError()) + L")"});
      continue;
    }
    file->text.assign(bytes.begin(), bytes.end());
    // text is kept after the parse because TextPlaceOf needs it for every later location.
    const pugi::xml_parse_result parsed = file->document.load_buffer(file->text.data(), file->text.size());
    if (!parsed) {
      PackProblem problem;
      problem.file = file->name;
      // On a parse failure, pugixml's byte offset becomes line and column, and the file is left
      // out of the second pass.
      const DuiLib::TTextPlace place = DuiLib::TextPlaceOf(file->text, parsed.offset);
      problem.line = place.line;
      problem.column = place.column;
      problem.text = L"not well-formed XML: " + Utf8ToWide(parsed.description());
      problems.push_back(problem);
      continue;
    }
    ForEachElement(file->document, [&fonts](pugi::xml_node node) {
      // A Font with no id attribute adds -1.
      if (strcmp(node.name(), "Font") == 0) fonts.insert(node.attribute("id").as_int(-1));
    });
    files.push_back(std::move(file));
  }
  // Runs only after every file's Font ids are collected, so each layout sees the fonts of the
  // whole skin.
  for (const auto& file : files) CheckLayout(root, *file, fonts, problems);
  return problems;
}

std::vector<PackProblem> CheckProductFolder(const std::wstring& folder) {
  std::vector<PackProblem> problems;
  std::vector<char> configuration, chunk;
  // The configuration is run only when it compiled, since a failed compile leaves no chunk to run.
  if (CheckScript(folder, L"GLOBAL_VAR.lua", true, configuration, problems))
    CheckConfiguration(folder, configuration, problems);
  // chunk is overwritten and never used, as these scripts are only compiled to find errors.
  CheckScript(folder, L"INSTSCRIPT.lua", true, chunk, problems);
  CheckScript(folder, L"UNINSTSCRIPT.lua", false, chunk, problems);
  CheckPayload(folder, problems);
  const std::vector<PackProblem> skin = CheckSkinFolder(folder, L"skin");
  // Skin problems come last, so output lists scripts, configuration, payload, then skin.
  problems.insert(problems.end(), skin.begin(), skin.end());
  return problems;
}
