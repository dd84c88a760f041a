/*
 * Gathers one page at a time in m_page, keyed by side name, and writes its sides to files. Blocks
 * come in through AddData and AddDocument; EndSide writes a separate side early, while EndPage
 * splits an interleaved stream, writes what is left, empties the map and raises the page count.
 * Names and messages take m_pagesDone + 1 as the current page, so the count must not rise before
 * the page's sides are written. MakeFolder belongs before the first side is written.
 */
#include "tools/scan/PageFiles.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tools/scan/ImageWriters.h"
#include "tools/scan/StopSignals.h"
#include "tools/scan/WholeFile.h"

namespace lmn45::tools {
namespace {

// Changes ASCII letters alone, so the result does not vary with the locale.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

const char* KindName(PixelKind kind) {
  switch (kind) {
    case PixelKind::LineArt:
      return "line art";
    case PixelKind::Grey:
      return "grey";
    case PixelKind::Colour:
      break;
  }
  return "colour";
}

}  // namespace

PageFiles::PageFiles(const ScanOptions& options, std::ostream& out, std::ostream& err)
    : m_options(options), m_out(out), m_err(err), m_progress(err, false) {}

std::ostream& PageFiles::Err() {
  m_progress.Break();
  return m_err;
}

std::ostream& PageFiles::Out() {
  m_progress.Break();
  return m_out;
}

int PageFiles::LocalFailure(const std::string& text) {
  Err() << "lmn45scan: " << text << "\n";
  return kExitLocalFailure;
}

int PageFiles::Stopped(int signal) {
  const unsigned done = m_pagesDone;
  Err() << "lmn45scan: stopped by " << StopSignalName(signal) << ": the job is cancelled; " << done
        << (done == 1 ? " page" : " pages") << " written"
        << (PageOpen() ? ", the unfinished page " + std::to_string(done + 1) + " dropped" : "") << "\n";
  // Cleared after the message, which asks PageOpen about this data: with two pages done and data
  // for a third, it says that page 3 is dropped.
  m_page.clear();
  return kExitStopped;
}

int PageFiles::MakeFolder() {
  PageNames pages;
  // Must stay in step with FileStem and the endings WriteSide adds. {3,} also takes
  // page-1000-back.xml, since %03u widens beyond 999.
  pages.pattern = std::regex(R"(page-[0-9]{3,}-(front|back)\.(png|jpg|xml|background))");
  pages.replace = m_options.replace;
  size_t replaced = 0;
  const std::string error = m_folder.Make(m_options.outDir, pages, &replaced);
  if (!error.empty()) return LocalFailure(error);
  if (replaced != 0)
    Err() << "lmn45scan: the earlier job's " << replaced << (replaced == 1 ? " page file" : " page files") << " in "
          << m_options.outDir << " removed\n";
  return kExitScanned;
}

void PageFiles::AddData(const BlockMeta& meta, const BYTE* data, size_t size) {
  Side& side = m_page[meta.side];
  side.last = meta;
  // A side that got just documents or a background keeps any false, and EndSide and EndPage pass
  // over it.
  side.any = true;
  side.data.insert(side.data.end(), data, data + size);
  m_bytes += size;
}

void PageFiles::AddDocument(const std::string& side, const std::wstring& document) {
  m_page[side].documents.push_back(document);
}

void PageFiles::SetBackground(const std::string& side, std::vector<BYTE> data) {
  m_page[side].background = std::move(data);
}

// Looks at the data, not at written: a side that EndSide wrote keeps its bytes until EndPage,
// which relies on this to count a page whose sides are all written already.
bool PageFiles::PageOpen() const {
  return std::any_of(m_page.begin(), m_page.end(), [](const auto& entry) { return !entry.second.data.empty(); });
}

void PageFiles::ShowProgress(const BlockMeta& meta, bool ended) {
  const Side& side = m_page[meta.side];
  SideProgress p;
  p.page = m_pagesDone + 1;
  p.side = meta.side == "Both" ? "both sides" : Lower(meta.side);
  p.bytes = side.data.size();
  p.jpeg = meta.IsJpeg();
  p.ended = ended;
  if (p.jpeg) {
    // Compressed bytes do not tell how many lines they hold, so the count stays 0 until the side
    // ends.
    p.lines = ended ? meta.length : 0;
  } else {
    p.lines = meta.bytesPerLine != 0 ? side.data.size() / meta.bytesPerLine : 0;
    // The interleaved stream carries the lines of both sides: an estimate of 3300 makes 6600
    // expected.
    p.expected = meta.side == "Both" ? size_t(2) * meta.estimateLength : meta.estimateLength;
  }
  m_progress.Update(p);
}

int PageFiles::EndSide(const std::string& name) {
  auto it = m_page.find(name);
  // A side that is unknown, has no layout or is already written counts as success, so ending a
  // side twice writes it once.
  if (name == "Both" || it == m_page.end() || it->second.written || !it->second.any) return kExitScanned;
  return WriteSide(name, it->second);
}

int PageFiles::EndPage() {
  if (!PageOpen()) {
    m_page.clear();
    return kExitScanned;
  }
  // Split before the loop below, which finds the Front and Back entries that the split fills.
  if (auto both = m_page.find("Both"); both != m_page.end()) {
    if (int code = SplitInterleaved(both->second); code != kExitScanned) return code;
    m_page.erase("Both");
  }
  // Front before back, whatever order the blocks came in.
  for (const char* name : {"Front", "Back"}) {
    auto it = m_page.find(name);
    if (it == m_page.end() || it->second.written || !it->second.any) continue;
    // A failure leaves the page uncounted and its sides still in m_page.
    if (int code = WriteSide(name, it->second); code != kExitScanned) return code;
  }
  m_page.clear();
  ++m_pagesDone;
  return kExitScanned;
}

int PageFiles::SplitInterleaved(Side& both) {
  // One stream of both sides: chunks of LinesPerSide lines of the front, then of the back.
  const BlockMeta& meta = both.last;
  const size_t bytesPerLine = meta.bytesPerLine;
  // The bytes of one side's turn; linesPerSide 0 counts as 1. With 100 bytes per line and 16 lines
  // a turn is 1600 bytes, so 4000 bytes go 1600 to the front, 1600 to the back and the last 800 to
  // the front.
  const size_t chunk = bytesPerLine * (meta.linesPerSide != 0 ? meta.linesPerSide : 1);
  if (bytesPerLine == 0) {
    Err() << "lmn45scan: interleaved sides without a line length\n";
    return kExitDeviceFailure;
  }
  // These may add entries to m_page; a std::map keeps the reference both valid meanwhile.
  Side& front = m_page["Front"];
  Side& back = m_page["Back"];
  for (size_t at = 0, n = 0; at < both.data.size(); at += chunk, ++n) {
    const size_t size = std::min(chunk, both.data.size() - at);
    std::vector<BYTE>& target = n % 2 == 0 ? front.data : back.data;
    target.insert(target.end(), both.data.begin() + static_cast<std::ptrdiff_t>(at),
                  both.data.begin() + static_cast<std::ptrdiff_t>(at + size));
  }
  for (Side* side : {&front, &back}) {
    // The stream's documents are not told apart by side, so each side gets them all.
    side->documents.insert(side->documents.end(), both.documents.begin(), both.documents.end());
    side->last = both.last;
    side->any = true;
  }
  return kExitScanned;
}

std::string PageFiles::FileStem(const std::string& sideName) const {
  char stem[32];
  std::snprintf(stem, sizeof stem, "page-%03u-%s", m_pagesDone + 1, Lower(sideName).c_str());
  return (std::filesystem::path(m_options.outDir) / stem).string();
}

int PageFiles::WriteSide(const std::string& name, Side& side) {
  // Set before the files are written, so a side that failed is not tried again by a later EndSide
  // or EndPage.
  side.written = true;
  const BlockMeta& meta = side.last;
  const std::string stem = FileStem(name);
  std::string error;
  std::string imagePath;
  std::string description;
  if (meta.IsJpeg()) {
    imagePath = stem + ".jpg";
    if (!WriteWhole(imagePath, [&](const std::string& at, std::string& e) { return WriteBytes(at, side.data, e); }, error))
      return LocalFailure(error);
    description = std::to_string(meta.width) + "x" + std::to_string(meta.length) + " JPEG";
  } else {
    RasterImage image;
    image.kind = meta.bitsPerPixel == 1 ? PixelKind::LineArt
                 : meta.bitsPerPixel == 8 ? PixelKind::Grey
                                          : PixelKind::Colour;
    // Has to come before the division by bitsPerPixel below, which 0 would break. It also stops
    // the other depths that fell through to Colour above.
    if (meta.bitsPerPixel != 1 && meta.bitsPerPixel != 8 && meta.bitsPerPixel != 24) {
      Err() << "lmn45scan: page " << m_pagesDone + 1 << " " << Lower(name) << ": " << meta.bitsPerPixel
            << " bits per pixel cannot be written\n";
      return kExitDeviceFailure;
    }
    image.stride = meta.bytesPerLine;
    // The whole pixels a line can hold: 2552 bytes at 24 bits give 850. A stated width of 0, or
    // one above this, gives way to it, so no row is read past its stride.
    const unsigned lineWidth = static_cast<unsigned>(image.stride * 8 / meta.bitsPerPixel);
    image.width = meta.width != 0 && meta.width <= lineWidth ? meta.width : lineWidth;
    // Counts whole lines: 10050 bytes at stride 100 give 100 lines, and 50 bytes are dropped with
    // a warning. A stride of 0 gives height 0, which WritePng refuses.
    image.height = image.stride != 0 ? static_cast<unsigned>(side.data.size() / image.stride) : 0;
    image.data = side.data.data();
    image.bgr = meta.pixels == "BGR";
    image.whiteIsZero = meta.pixelGender == "WhiteIsZero";
    image.resolution = meta.resolutionX;
    if (image.stride != 0 && side.data.size() % image.stride != 0)
      Out() << "warning: page " << m_pagesDone + 1 << " " << Lower(name) << ": "
            << side.data.size() % image.stride << " bytes of a part line dropped\n";
    imagePath = stem + ".png";
    if (!WriteWhole(imagePath, [&](const std::string& at, std::string& e) { return WritePng(at, image, e); }, error))
      return LocalFailure(error);
    description = std::to_string(image.width) + "x" + std::to_string(image.height) + " " + KindName(image.kind);
  }
  // Listed once WriteWhole has succeeded; if the metadata then fails, the image stays in the list.
  m_files.push_back(imagePath);
  const std::string xmlPath = stem + ".xml";
  if (!WriteWhole(xmlPath, [&](const std::string& at, std::string& e) { return WriteMetadataXml(at, side.documents, e); },
                  error))
    return LocalFailure(error);
  m_files.push_back(xmlPath);
  if (!side.background.empty()) {
    const std::string backgroundPath = stem + ".background";
    if (!WriteWhole(backgroundPath, [&](const std::string& at, std::string& e) { return WriteBytes(at, side.background, e); },
                    error))
      return LocalFailure(error);
    m_files.push_back(backgroundPath);
  }
  m_progress.Clear();
  Out() << "page " << m_pagesDone + 1 << ": " << Lower(name) << " " << description << (meta.blank ? " (blank)" : "")
        << " written to " << imagePath << "\n";
  return kExitScanned;
}

}  // namespace lmn45::tools
