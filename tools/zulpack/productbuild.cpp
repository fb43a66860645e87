/*
 * Turns a product folder and its "key = value" manifest into an installer executable. BuildProduct
 * first collects problems from ReadManifest and CheckProductFolder, prints them with Report, and
 * stops before writing anything if any is not a warning. It then takes the engine and uninstaller
 * from the folder holding the running program, compiles the Lua scripts, zips the skin and builds
 * the version resource. It also writes the skinned uninstaller and the payload archive to
 * temporary files beside the output, and hands every resource to PackInstaller. PackSkin only zips
 * a skin folder to a file, and every failure prints one stderr line and returns a PackExit code.
 */
#include "productbuild.h"

#include <windows.h>

#include <cstdio>
#include <map>
#include <utility>

#include "iconpack.h"
#include "luachunk.h"
#include "payloadarchive.h"
#include "qvbase/base/scopeguard.h"
#include "qvbase/base/textconv.h"
#include "resourcepack.h"
#include "skinpack.h"
#include "versioninfo.h"

namespace {

// True only for an existing path that is not a directory; a missing path and a folder both give
// false.
bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Drops leading and trailing spaces, tabs and carriage returns, setting start to the index of the
// first kept character; all-blank text gives "" with start at text.size(). Example: "  key " gives
// "key" with start 2. The carriage return matters because lines are split on '\n' only, so CRLF
// files leave '\r' at each line's end.
std::wstring Trimmed(const std::wstring& text, size_t& start) {
  start = text.find_first_not_of(L" \t\r");
  if (start == std::wstring::npos) {
    start = text.size();
    return L"";
  }
  return text.substr(start, text.find_last_not_of(L" \t\r") + 1 - start);
}

// A path of the manifest: whole as it is, else below the product folder.
std::wstring InFolder(const std::wstring& folder, const std::wstring& path) {
  // A second character ':' ("C:\x") or a leading "\\" (a network path) counts as whole; anything
  // else is joined under folder, so folder "D:\prod" and "art\app.ico" give "D:\prod\art\app.ico".
  const bool whole = path.size() > 1 && (path[1] == L':' || (path[0] == L'\\' && path[1] == L'\\'));
  return whole ? path : folder + L"\\" + path;
}

// The running executable's path cut at its last slash or backslash, i.e. the folder the program
// runs from.
std::wstring KitFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring kit(path, length);
  return kit.substr(0, kit.find_last_of(L"\\/"));
}

// Prints each problem with its path under folder. failed is only ever set, never cleared, so it
// gathers across the two calls BuildProduct makes; one non-warning problem anywhere is enough.
void Report(const std::wstring& folder, const std::vector<PackProblem>& problems, bool& failed) {
  for (const PackProblem& problem : problems) {
    fwprintf(stderr, L"zulpack: %ls\n", DescribeProblem(folder, problem).c_str());
    failed = failed || !problem.warning;
  }
}

// Prints the error and gives kPackNotWritten, so each failure in BuildProduct and PackSkin is a
// single return expression.
int NotWritten(const std::wstring& error) {
  fwprintf(stderr, L"zulpack: %ls\n", error.c_str());
  return kPackNotWritten;
}

}  // namespace

ProductManifest ReadManifest(const std::wstring& path, const std::wstring& name, const std::wstring& folder,
                             const std::wstring& kit, std::vector<PackProblem>& problems) {
  ProductManifest manifest;
  // The default statistics library is rystat.dll in the kit folder; only "statistics = none"
  // leaves it empty.
  manifest.statistics = kit + L"\\rystat.dll";
  std::vector<char> bytes;
  if (!ReadWholeFile(path, bytes)) {
    // With no manifest, the defaults come back with an empty version, and this is the only problem
    // added: the later missing-version check is never reached.
    problems.push_back({name, 0, 0, L"missing: the product's manifest (version = a.b.c.d at least)"});
    return manifest;
  }
  std::string utf8(bytes.begin(), bytes.end());
  // A UTF-8 byte order mark is dropped so it does not become part of the first key.
  if (utf8.compare(0, 3, "\xEF\xBB\xBF") == 0) utf8.erase(0, 3);
  const std::wstring text = Utf8ToWide(utf8.c_str());
  // Each key maps to the 1-based line where it was first set; this finds duplicates and shows
  // whether version was given at all.
  std::map<std::wstring, int> seen;  // key, line
  int lineNumber = 0;
  // Using <= rather than < reads a last line that has no trailing newline. A text ending in '\n'
  // yields one extra empty line, which the blank-line test skips. lineNumber counts every line,
  // comments included, so reported lines match the file.
  for (size_t begin = 0; begin <= text.size(); ++lineNumber) {
    size_t end = text.find(L'\n', begin);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring line = text.substr(begin, end - begin);
    begin = end + 1;
    size_t keyStart = 0, valueStart = 0;
    const std::wstring content = Trimmed(line, keyStart);
    const int at = lineNumber + 1;
    // Blank lines and lines whose first non-blank character is '#' or ';' are skipped before any
    // '=' is looked for.
    if (content.empty() || content[0] == L'#' || content[0] == L';') continue;
    // The split is at the first '=', so a value may itself hold '=': "icon = a=b.ico" gives key
    // "icon" and value "a=b.ico".
    const size_t equals = line.find(L'=');
    if (equals == std::wstring::npos) {
      problems.push_back({name, at, static_cast<int>(keyStart) + 1, L"not \"key = value\": " + content});
      continue;
    }
    const std::wstring key = Trimmed(line.substr(0, equals), keyStart);
    const std::wstring value = Trimmed(line.substr(equals + 1), valueStart);
    const int keyColumn = static_cast<int>(keyStart) + 1;
    const int valueColumn = static_cast<int>(equals + 1 + valueStart) + 1;
    // A repeated key is reported at its second line and ignored, so the first value stands. This
    // test comes before the key is recognised, so a repeated unknown key is reported as a repeat.
    if (seen.count(key)) {
      problems.push_back({name, at, keyColumn, key + L" is set again (first on line " + std::to_wstring(seen[key]) + L")"});
      continue;
    }
    seen[key] = at;
    // The version text is kept even when ParseVersion rejects it, and the parsed numbers are
    // dropped: this only validates, and the text is used later by ProductVersionResource.
    if (key == L"version") {
      unsigned short numbers[4];
      manifest.version = value;
      if (!ParseVersion(value, numbers))
        problems.push_back({name, at, valueColumn, L"version takes a.b.c.d with numbers up to 65535, not \"" + value + L"\""});
    } else if (key == L"icon") {
      // The icon is read and parsed here only so a bad file is reported with its manifest line;
      // PackInstaller parses it again when packing.
      manifest.icon = InFolder(folder, value);
      std::vector<char> icon;
      std::vector<IconImage> images;
      if (!ReadWholeFile(manifest.icon, icon))
        problems.push_back({name, at, valueColumn, L"icon " + manifest.icon + L" cannot be read"});
      else if (!ParseIconFile(icon, images))
        problems.push_back({name, at, valueColumn, L"icon " + manifest.icon + L" is not an .ico file"});
    } else if (key == L"statistics") {
      // "none" turns the statistics library off; any other value is resolved under the product
      // folder and must name an existing file.
      manifest.statistics = value == L"none" ? L"" : InFolder(folder, value);
      if (!manifest.statistics.empty() && !IsFile(manifest.statistics))
        problems.push_back({name, at, valueColumn, L"statistics names " + manifest.statistics + L", which is missing"});
    } else if (key == L"uninstaller") {
      // Every value but "no" keeps the uninstaller on, including a rejected one, which is still
      // reported.
      manifest.uninstaller = value != L"no";
      if (value != L"yes" && value != L"no")
        problems.push_back({name, at, valueColumn, L"uninstaller takes yes or no, not \"" + value + L"\""});
    } else {
      // Unknown keys are errors rather than warnings, so a misspelt key stops the build.
      problems.push_back({name, at, keyColumn, L"unknown key " + key + L" (version, icon, statistics, uninstaller)"});
    }
  }
  // Checked only after the whole file is read, so the problem has no line (0).
  if (!seen.count(L"version"))
    problems.push_back({name, 0, 0, L"version is missing: the installer's product version, version = a.b.c.d"});
  return manifest;
}

int BuildProduct(const std::wstring& folder, const std::wstring& output, const std::wstring& manifestPath) {
  const std::wstring kit = KitFolder();
  // The manifest path is split into folder and file name; a bare name gets folder ".", so its
  // problems print as ".\<name>:line:column".
  const size_t slash = manifestPath.find_last_of(L"\\/");
  const std::wstring manifestFolder = slash == std::wstring::npos ? L"." : manifestPath.substr(0, slash);
  const std::wstring manifestName = manifestPath.substr(slash == std::wstring::npos ? 0 : slash + 1);
  std::vector<PackProblem> problems;
  const ProductManifest manifest = ReadManifest(manifestPath, manifestName, folder, kit, problems);
  bool failed = false;
  // Manifest problems print under the manifest's folder; problems from the folder check print
  // under the product folder, so each list is reported before it is replaced.
  Report(manifestFolder, problems, failed);
  problems = CheckProductFolder(folder);
  // With the uninstaller on, the payload archive gets an Uninstall.exe at its root from the kit. A
  // file of that name already in the payload would collide with it, so it is an error.
  if (manifest.uninstaller && IsFile(folder + L"\\payload\\Uninstall.exe"))
    problems.push_back({L"payload\\Uninstall.exe", 0, 0,
                        L"zulpack puts the skinned uninstaller here: remove this file, or set uninstaller = no"});
  Report(folder, problems, failed);
  // Any non-warning problem ends the build here, before the kit is touched or any file is written.
  if (failed) return kPackProductProblem;

  const std::wstring engine = kit + L"\\zulinstaller.exe";
  const std::wstring uninstaller = kit + L"\\product\\Uninstall.exe";
  if (!IsFile(engine)) return NotWritten(engine + L": missing from zulpack's kit (its own folder)");
  if (manifest.uninstaller && !IsFile(uninstaller))
    return NotWritten(uninstaller + L": missing from zulpack's kit (its own folder)");
  // The output's folder is made before any temporary part is written beside the output.
  if (!MakeFolderOf(output))
    return NotWritten(output.substr(0, output.find_last_of(L"\\/")) + L": the output's folder cannot be made (error " +
                      std::to_wstring(GetLastError()) + L")");

  std::vector<PackedResource> resources;
  // The scripts are compiled again because the check keeps no chunks. The loop's order fixes the
  // order of the LUA resources, and each is stored as "<script>.LUAC".
  for (const wchar_t* script : {L"GLOBAL_VAR", L"INSTSCRIPT", L"UNINSTSCRIPT"}) {
    const std::wstring source = std::wstring(script) + L".lua";
    std::vector<char> bytes, chunk;
    std::string error;
    // Only an optional script can be absent here, since a missing required one already failed the
    // check.
    if (!IsFile(folder + L"\\" + source)) continue;  // the check asked for the required ones
    if (!ReadWholeFile(folder + L"\\" + source, bytes) || !CompileLuaChunk(source, bytes, chunk, error))
      return NotWritten(folder + L"\\" + source + L": cannot be compiled " + Utf8ToWide(error.c_str()));
    resources.push_back({L"LUA", std::wstring(script) + L".LUAC", std::move(chunk)});
  }
  // One skin ZIP is used twice: written into the skinned uninstaller and into the installer
  // itself.
  PackedResource skin{L"ZIP", L"249", {}};
  std::wstring error;
  if (!ZipSkin(folder + L"\\skin", skin.data, error)) return NotWritten(error);
  PackedResource version{L"16", L"1", {}};  // RT_VERSION, VS_VERSION_INFO
  // ProductVersionResource works from the engine and the manifest's version text and signals
  // success with an empty error string.
  error = ProductVersionResource(engine, manifest.version, version.data);
  if (!error.empty()) return NotWritten(error);

  // The parts made on the way sit beside the output until it is written.
  const std::wstring skinnedUninstaller = output + L".uninstall.tmp", payload = output + L".payload.tmp";
  // The guard deletes both temporary parts on every return, failures and success alike; by then
  // PackInstaller has already put their contents into the output.
  ScopeGuard removeParts([&] {
    DeleteFileW(skinnedUninstaller.c_str());
    DeleteFileW(payload.c_str());
  });
  std::vector<ArchiveExtra> extras;
  if (manifest.uninstaller) {
    // {skin} copies the skin resource here; skin is moved into resources only later, so this call
    // must come before that move.
    error = PackInstaller(uninstaller, skinnedUninstaller, {skin});
    if (!error.empty()) return NotWritten(error);
    extras.push_back({L"Uninstall.exe", skinnedUninstaller});
  }
  // The payload folder and the extras (the skinned Uninstall.exe, when on) become one archive file
  // at the temporary payload path.
  error = WritePayloadArchive(folder + L"\\payload", extras, payload);
  if (!error.empty()) return NotWritten(error);

  resources.push_back(std::move(skin));
  resources.push_back(std::move(version));
  // This _7Z resource carries no bytes, only the archive's path; PackInstaller's PrepareResources
  // loads it from that file.
  resources.push_back({L"_7Z", L"APP.7Z", {}, payload});
  const std::wstring bootstrapper = folder + L"\\MicrosoftEdgeWebview2Setup.exe";
  std::vector<std::pair<PackedResource, std::wstring>> files;
  // Optional files: the WebView2 bootstrapper only when present in the product folder, the
  // statistics library unless turned off, the icon only when the manifest names one.
  if (IsFile(bootstrapper)) files.push_back({{L"RCDATA", L"251", {}}, bootstrapper});
  if (!manifest.statistics.empty()) files.push_back({{L"DLL", L"RYSTAT.DLL", {}}, manifest.statistics});
  if (!manifest.icon.empty()) files.push_back({{L"ICON", L"128", {}}, manifest.icon});
  for (auto& [resource, file] : files) {
    if (!ReadWholeFile(file, resource.data)) return NotWritten(file + L": cannot be read");
    resources.push_back(std::move(resource));
  }
  // The whole resource list is moved into PackInstaller; an empty error means the installer was
  // written and gives kPackDone.
  error = PackInstaller(engine, output, std::move(resources));
  return error.empty() ? kPackDone : NotWritten(error);
}

int PackSkin(const std::wstring& skin, const std::wstring& output) {
  std::vector<char> zip;
  std::wstring error;
  if (!ZipSkin(skin, zip, error)) return NotWritten(error);
  // CREATE_ALWAYS replaces an existing output, and a share mode of 0 keeps others out while it is
  // written.
  HANDLE file = CreateFileW(output.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return NotWritten(output + L": cannot be created (error " + std::to_wstring(GetLastError()) + L")");
  bool written = false;
  // The handle is closed on every return, and a partly written output is deleted unless the whole
  // ZIP got out.
  ScopeGuard close([&] {
    CloseHandle(file);
    if (!written) DeleteFileW(output.c_str());
  });
  DWORD count = 0;
  // Success needs both a true WriteFile and a byte count equal to the ZIP's size.
  written = WriteFile(file, zip.data(), static_cast<DWORD>(zip.size()), &count, nullptr) && count == zip.size();
  return written ? kPackDone
                 : NotWritten(output + L": cannot be written (error " + std::to_wstring(GetLastError()) + L")");
}
