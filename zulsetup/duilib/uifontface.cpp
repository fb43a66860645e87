// The face a text is drawn with: the skin's, else the system's message font, else an
// installed face that has the glyphs.
#include "duilib/uifontface.h"

#include <algorithm>
#include <mutex>

#include "qvbase/base/debugtrace.h"
#include "qvbase/base/scopeguard.h"

namespace DuiLib {

namespace {

// Characters that no face needs a glyph for: controls, line and paragraph breaks,
// joiners and marks of direction, variation selectors, the byte order mark. Surrogates
// are left out too: the system reports the glyphs of the basic plane only.
bool NeedsGlyph(wchar_t c) {
  return c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && !(c >= 0xD800 && c <= 0xDFFF) && !(c >= 0x200B && c <= 0x200F) &&
         !(c >= 0x2028 && c <= 0x202E) && !(c >= 0x2060 && c <= 0x206F) && !(c >= 0xFE00 && c <= 0xFE0F) &&
         c != 0xFEFF;
}

// The font system is asked one question at a time in the process, whatever the window
// or thread: Wine's GDI+ fills its list of installed families on the first lookup without
// a lock, and its GDI reads a face's glyph ranges unguarded (two threads at once ended
// in a corrupted heap).
std::recursive_mutex& FontSystemLock() {
  static std::recursive_mutex lock;
  return lock;
}

struct TListedFace {
  std::wstring face;
  int rank;  // 0: sans serif of variable pitch ... 3: neither
};

int CALLBACK ListFace(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD type, LPARAM param) {
  auto& faces = *reinterpret_cast<std::vector<TListedFace>*>(param);
  // GDI+ draws TrueType and OpenType faces only; vertical ("@") and symbol faces do not
  // draw text. The extended metrics come with outline faces only.
  if (type & (RASTER_FONTTYPE | DEVICE_FONTTYPE)) return 1;
  const bool outline = (type & TRUETYPE_FONTTYPE) ||
                       (reinterpret_cast<const NEWTEXTMETRICEXW*>(metrics)->ntmTm.ntmFlags & NTM_PS_OPENTYPE);
  if (!outline || font->lfFaceName[0] == L'@' || font->lfCharSet == SYMBOL_CHARSET) return 1;
  const std::wstring face = font->lfFaceName;
  for (const TListedFace& listed : faces)
    if (listed.face == face) return 1;
  // TMPF_FIXED_PITCH set means a variable pitch.
  const BYTE pitchAndFamily = metrics->tmPitchAndFamily;
  const int rank = ((pitchAndFamily & 0xF0) == FF_SWISS ? 0 : 2) + (pitchAndFamily & TMPF_FIXED_PITCH ? 0 : 1);
  faces.push_back(TListedFace{face, rank});
  return 1;
}

}  // namespace

CFaceChooser::CFaceChooser(std::wstring messageFace)
    : messageFace_(std::move(messageFace)), messageFaceRead_(!messageFace_.empty()) {}

CFaceChooser::~CFaceChooser() { AwaitLookAhead(); }

void CFaceChooser::LookUpAhead(std::vector<std::wstring> faces) {
  AwaitLookAhead();
  ahead_ = std::thread([this, faces = std::move(faces)] {
    // Held throughout: another window's lookups wait. This window's public calls wait
    // for the thread's end, so its text calls never run beside these.
    std::lock_guard<std::recursive_mutex> hold(FontSystemLock());
    for (const std::wstring& face : faces)
      if (FindFamily(face)) CountMissing(face, std::wstring());
    if (FindFamily(MessageFace())) CountMissing(MessageFace(), std::wstring());
  });
}

const std::wstring& CFaceChooser::MessageFace() {
  if (messageFaceRead_) return messageFace_;
  messageFaceRead_ = true;
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    messageFace_ = metrics.lfMessageFont.lfFaceName;
  else
    DebugTraceFailure(L"SystemParametersInfoW(SPI_GETNONCLIENTMETRICS) failed.\r\n");
  return messageFace_;
}

const std::vector<std::wstring>& CFaceChooser::InstalledFaces() {
  if (installedListed_) return installed_;
  installedListed_ = true;
  HDC dc = GetDC(nullptr);
  if (!dc) {
    DebugTraceFailure(L"GetDC failed listing the installed fonts.\r\n");
    return installed_;
  }
  ScopeGuard release([dc] { ReleaseDC(nullptr, dc); });
  LOGFONTW all = {};
  all.lfCharSet = DEFAULT_CHARSET;
  std::vector<TListedFace> faces;
  EnumFontFamiliesExW(dc, &all, ListFace, reinterpret_cast<LPARAM>(&faces), 0);
  std::stable_sort(faces.begin(), faces.end(),
                   [](const TListedFace& a, const TListedFace& b) { return a.rank < b.rank; });
  for (const TListedFace& listed : faces) installed_.push_back(listed.face);
  return installed_;
}

Gdiplus::FontFamily* CFaceChooser::Family(const std::wstring& face) {
  AwaitLookAhead();
  std::lock_guard<std::recursive_mutex> hold(FontSystemLock());
  return FindFamily(face);
}

size_t CFaceChooser::Missing(const std::wstring& face, const std::wstring& text) {
  AwaitLookAhead();
  std::lock_guard<std::recursive_mutex> hold(FontSystemLock());
  return CountMissing(face, text);
}

void CFaceChooser::AwaitLookAhead() {
  if (ahead_.joinable()) ahead_.join();
}

Gdiplus::FontFamily* CFaceChooser::FindFamily(const std::wstring& face) {
  if (face.empty()) return nullptr;
  auto found = families_.find(face);
  if (found == families_.end()) {
    std::unique_ptr<Gdiplus::FontFamily> family(new Gdiplus::FontFamily(face.c_str()));
    if (family->GetLastStatus() != Gdiplus::Ok) family.reset();
    found = families_.emplace(face, std::move(family)).first;
  }
  return found->second.get();
}

const Gdiplus::FontFamily* CFaceChooser::GenericSansSerif() {
  std::lock_guard<std::recursive_mutex> hold(FontSystemLock());
  return Gdiplus::FontFamily::GenericSansSerif();
}

size_t CFaceChooser::CountMissing(const std::wstring& face, const std::wstring& text) {
  auto found = glyphs_.find(face);
  if (found == glyphs_.end()) {
    std::vector<std::pair<WCHAR, WCHAR>> ranges;
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW wanted = {};
    wanted.lfHeight = -16;
    wanted.lfCharSet = DEFAULT_CHARSET;
    face.copy(wanted.lfFaceName, LF_FACESIZE - 1);
    HFONT font = dc ? CreateFontIndirectW(&wanted) : nullptr;
    ScopeGuard release([dc, font] {
      if (font) DeleteObject(font);
      if (dc) DeleteDC(dc);
    });
    if (font) {
      HGDIOBJ old = SelectObject(dc, font);
      const DWORD bytes = GetFontUnicodeRanges(dc, nullptr);
      std::vector<BYTE> buffer(bytes);
      auto* set = reinterpret_cast<GLYPHSET*>(buffer.data());
      if (bytes >= sizeof(GLYPHSET) && GetFontUnicodeRanges(dc, set)) {
        for (DWORD i = 0; i < set->cRanges; ++i)
          if (set->ranges[i].cGlyphs)
            ranges.emplace_back(set->ranges[i].wcLow, static_cast<WCHAR>(set->ranges[i].wcLow + set->ranges[i].cGlyphs - 1));
        std::sort(ranges.begin(), ranges.end());
      } else {
        DebugTrace(L"font: no glyph ranges for \"%s\".\r\n", face.c_str());
        DebugTraceFailure(L"GetFontUnicodeRanges failed.\r\n");
      }
      SelectObject(dc, old);
    } else {
      DebugTrace(L"font: \"%s\" cannot be made.\r\n", face.c_str());
      DebugTraceFailure(L"CreateDC or CreateFontIndirectW failed.\r\n");
    }
    found = glyphs_.emplace(face, std::move(ranges)).first;
  }
  const auto& ranges = found->second;
  size_t missing = 0;
  for (wchar_t c : text) {
    if (!NeedsGlyph(c)) continue;
    // The last range that starts at or before c.
    auto after = std::upper_bound(ranges.begin(), ranges.end(), std::make_pair(static_cast<WCHAR>(c), WCHAR(0xFFFF)));
    if (after == ranges.begin() || std::prev(after)->second < c) ++missing;
  }
  return missing;
}

std::wstring CFaceChooser::Choose(const std::wstring& wanted, const std::wstring& text) {
  AwaitLookAhead();
  std::lock_guard<std::recursive_mutex> hold(FontSystemLock());
  const auto key = std::make_pair(wanted, text);
  auto found = chosen_.find(key);
  if (found != chosen_.end()) return found->second;
  std::wstring best;
  size_t fewest = static_cast<size_t>(-1);
  // True when `face` has every glyph. A listed face exists for GDI; whether GDI+ has
  // it is asked only when it would be chosen (each question walks the system's fonts).
  auto consider = [&](const std::wstring& face, bool listed) {
    if (face.empty() || (!listed && !FindFamily(face))) return false;
    const size_t missing = CountMissing(face, text);
    if (missing >= fewest || (listed && !FindFamily(face))) return false;
    best = face;
    fewest = missing;
    return missing == 0;
  };
  if (!consider(wanted, false) && !consider(MessageFace(), false)) {
    for (const std::wstring& face : InstalledFaces())
      if (consider(face, true)) break;
  }
  if (best != wanted && traced_.insert(std::make_pair(wanted, best)).second) {
    DebugTrace(L"font: \"%s\" is missing or lacks glyphs for \"%s\": drawn with \"%s\".\r\n", wanted.c_str(),
               text.c_str(), best.empty() ? L"(no usable font)" : best.c_str());
  }
  if (chosen_.size() > 512) chosen_.clear();  // a bound for texts that keep changing
  return chosen_[key] = best;
}

}  // namespace DuiLib
