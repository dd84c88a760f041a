/*
 * Turns a side's collected bytes into files: raw lines through libpng, ready-made bytes as they
 * are, and XML texts merged into one tree with libxml2. The three writers share one contract: true
 * on success, else false with a message in error that names the path. WritePng checks the image's
 * geometry before it opens the file, and both it and WriteBytes remove their file when writing or
 * closing fails.
 */
#include "tools/scan/ImageWriters.h"

#include <libxml/tree.h>
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "tools/scan/XmlTree.h"

namespace lmn45::tools {
namespace {

struct PngFailure {
  char text[256] = {};
};

void PngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->text, sizeof failure->text, "%s", message);
  // libpng requires that an error handler does not return. The jump lands at the setjmp in
  // WriteRows; the text survives it because failure belongs to WritePng.
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

std::string OpenError(const std::string& path) { return "cannot write " + path + ": " + std::strerror(errno); }

// The rows through libpng; false with the library's text in failure.
bool WriteRows(FILE* file, const RasterImage& image, PngFailure& failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, PngError, PngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // A null info and any later libpng error end in the same clean-up.
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  const int depth = image.kind == PixelKind::LineArt ? 1 : 8;
  const int colour = image.kind == PixelKind::Colour ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
  png_set_IHDR(png, info, image.width, image.height, depth, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (image.resolution != 0) {
    // PNG stores pixels per metre: 300 dpi gives 300 / 0.0254 + 0.5 = 11811.52, cut to 11811.
    const png_uint_32 perMetre = static_cast<png_uint_32>(image.resolution / 0.0254 + 0.5);
    png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  if (image.kind == PixelKind::Colour && image.bgr) png_set_bgr(png);
  // PNG grey has 0 as black, so such samples are inverted as the rows go out; image.data stays
  // unchanged.
  if (image.kind != PixelKind::Colour && image.whiteIsZero) png_set_invert_mono(png);
  for (unsigned y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.data + static_cast<size_t>(y) * image.stride));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

size_t MinimumStride(PixelKind kind, unsigned width) {
  switch (kind) {
    case PixelKind::LineArt:
      // Rounds up to whole bytes: 1728 pixels need 216, 1729 need 217.
      return (static_cast<size_t>(width) + 7) / 8;
    case PixelKind::Grey:
      return width;
    case PixelKind::Colour:
      break;
  }
  return static_cast<size_t>(width) * 3;
}

bool WritePng(const std::string& path, const RasterImage& image, std::string& error) {
  if (image.width == 0 || image.height == 0 || image.data == nullptr ||
      image.stride < MinimumStride(image.kind, image.width)) {
    error = "cannot write " + path + ": the side has no whole image line";
    return false;
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = OpenError(path);
    return false;
  }
  PngFailure failure;
  const bool written = WriteRows(file, image, failure);
  // Closed after a failed write too. Buffered bytes may reach the disk only here, so a failed
  // close counts as a failed write.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    error = "cannot write " + path + ": " + (failure.text[0] != 0 ? failure.text : "write error");
    std::remove(path.c_str());
    return false;
  }
  return true;
}

bool WriteBytes(const std::string& path, const std::vector<BYTE>& bytes, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = OpenError(path);
    return false;
  }
  // An empty vector skips fwrite, as its data() may be null, and leaves an empty file.
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) {
    error = "cannot write " + path;
    std::remove(path.c_str());
    return false;
  }
  return true;
}

bool WriteMetadataXml(const std::string& path, const std::vector<std::wstring>& documents, std::string& error) {
  xml::Doc out(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
  xmlNode* operation = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("Operation"));
  xmlDocSetRootElement(out.get(), operation);
  for (const std::wstring& text : documents) {
    xml::Doc block = xml::Parse(text);
    if (block == nullptr || xmlDocGetRootElement(block.get()) == nullptr) {
      error = "cannot write " + path + ": a block's metadata is not XML";
      return false;
    }
    // Copies the root with its whole subtree into out, so the result does not depend on block,
    // which goes away after this pass.
    xmlAddChild(operation, xmlDocCopyNode(xmlDocGetRootElement(block.get()), out.get(), 1));
  }
  if (xmlSaveFormatFileEnc(path.c_str(), out.get(), "UTF-8", 1) < 0) {
    error = OpenError(path);
    return false;
  }
  return true;
}

}  // namespace lmn45::tools
