#include "sim/scan/JpegEntropy.h"

#include <algorithm>
#include <cstdlib>

#include "sim/scan/JpegErrors.h"

namespace lmn45::sim {

namespace {

// Compresses into a whole stream; false on any libjpeg error.
bool Compress(const JpegSideSpec& spec, const std::vector<BYTE>& image, unsigned char** stream,
              unsigned long* size) {
  jpeg_compress_struct info{};
  JpegErrorManager errors{};
  info.err = UseJpegErrorManager(errors);
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, stream, size);
  info.image_width = spec.pixels;
  info.image_height = spec.lines;
  info.input_components = spec.colour ? 3 : 1;
  info.in_color_space = spec.colour ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  info.optimize_coding = FALSE;  // the standard Huffman tables, as the engine uses
  info.restart_interval = spec.restartInterval;
  unsigned int natural[DCTSIZE2];
  for (int table = 0; table < (spec.colour ? 2 : 1); ++table) {
    for (int i = 0; i < DCTSIZE2; ++i) natural[i] = spec.tables[table * DCTSIZE2 + i];
    jpeg_add_quant_table(&info, table, natural, 100, TRUE);
  }
  if (spec.colour) {
    info.comp_info[0].h_samp_factor = spec.samplingType == 3 ? 1 : 2;
    info.comp_info[0].v_samp_factor = spec.samplingType == 1 ? 2 : 1;
    for (int c = 1; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, FALSE);  // no tables are written twice; the header is cut off below
  const DWORD stride = spec.pixels * DWORD(info.input_components);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.data() + size_t(info.next_scanline) * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

// Offset of the first entropy byte: behind the start-of-scan segment.
size_t EntropyStart(const unsigned char* data, size_t size) {
  size_t at = 2;  // behind SOI
  while (at + 4 <= size && data[at] == 0xFF) {
    const BYTE marker = data[at + 1];
    const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
    at += 2 + length;
    if (marker == 0xDA) return at;
  }
  return 0;
}

}  // namespace

JpegEntropy EncodeJpegEntropy(const JpegSideSpec& spec, const std::vector<BYTE>& image) {
  JpegEntropy result;
  const size_t channels = spec.colour ? 3 : 1;
  if (spec.tables == nullptr || spec.pixels == 0 || spec.lines == 0 || spec.lines > 65535 ||
      image.size() < size_t(spec.pixels) * spec.lines * channels) {
    return result;
  }
  unsigned char* stream = nullptr;
  unsigned long size = 0;
  if (!Compress(spec, image, &stream, &size)) {
    std::free(stream);
    return result;
  }
  const size_t start = EntropyStart(stream, size);
  if (start == 0 || size < start + 2) {
    std::free(stream);
    return result;
  }
  // The data up to the end-of-image marker, split at the restart markers (stuffed FF 00 bytes
  // never look like a marker).
  const size_t end = size - 2;
  result.intervals.emplace_back();
  for (size_t at = start; at < end; ++at) {
    if (stream[at] == 0xFF && at + 1 < end && stream[at + 1] >= 0xD0 && stream[at + 1] <= 0xD7) {
      result.intervals.emplace_back();
      ++at;
      continue;
    }
    result.intervals.back().push_back(stream[at]);
  }
  std::free(stream);
  // Lines each interval completes: MCUs of the interval over MCUs per MCU row.
  const DWORD mcuWidth = spec.colour && spec.samplingType != 3 ? 16 : 8;
  const DWORD mcuHeight = spec.colour && spec.samplingType == 1 ? 16 : 8;
  const DWORD mcusPerRow = (spec.pixels + mcuWidth - 1) / mcuWidth;
  const DWORD totalMcus = mcusPerRow * ((spec.lines + mcuHeight - 1) / mcuHeight);
  const DWORD perInterval = spec.restartInterval == 0 ? totalMcus : spec.restartInterval;
  DWORD done = 0;
  DWORD linesSoFar = 0;
  for (size_t i = 0; i < result.intervals.size(); ++i) {
    done = i + 1 == result.intervals.size() ? totalMcus : done + perInterval;
    const DWORD lines = std::min(spec.lines, done / mcusPerRow * mcuHeight);
    result.intervalLines.push_back(lines - std::min(lines, linesSoFar));
    linesSoFar = std::max(linesSoFar, lines);
  }
  result.ok = true;
  return result;
}

}  // namespace lmn45::sim
