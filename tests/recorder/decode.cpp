/*
 * Reads PNG images, GIF animations and videos into RGB pictures. The three readers take a path,
 * fill the caller's result and return true, or put a message in `error` and return false. ReadGif
 * and ReadVideo decode into a single picture that they reuse and hand to an optional visitor after
 * each frame, so a visitor that wants to keep a picture must copy it. They add to the caller's
 * delays and frame count without clearing them, so each call needs a fresh result. For video,
 * `block_chroma` chooses between BlockChromaRgb and swscale for the colours.
 */
#include "tests/recorder/decode.h"

#include <gif_lib.h>
#include <png.h>
#include <string.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <fstream>
#include <sstream>

#include "recorder/av_owned.h"

namespace av = recorder::av;

bool ReadPng(const std::string& path, Image& image, std::string& error) {
  png_image png;
  memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    error = png.message;
    return false;
  }
  // Set after the header is read, because that call fills in the file's own format. Asking for
  // PNG_FORMAT_RGB makes libpng convert palettes, grey and 16-bit samples to three bytes a pixel.
  png.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    error = png.message;
    png_image_free(&png);
    return false;
  }
  return true;
}

int Animation::TotalCentiseconds() const {
  int total = 0;
  for (int d : delays) total += d;
  return total;
}

// Streams the file record by record, so a long recording needs one canvas of memory.
bool ReadGif(const std::string& path, Animation& animation, std::string& error,
             const std::function<void(const Image&, int)>& visit) {
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (!gif) {
    error = GifErrorString(code);
    return false;
  }
  auto fail = [&](const std::string& message) {
    error = message;
    DGifCloseFile(gif, &code);
    return false;
  };
  Image canvas;
  canvas.width = gif->SWidth;
  canvas.height = gif->SHeight;
  canvas.pixels.resize(static_cast<size_t>(canvas.width) * canvas.height);
  // These values stand for an image without a graphics control block: no delay, and a transparent
  // index of -1 that no pixel can equal.
  GraphicsControlBlock control{DISPOSE_DO_NOT, false, 0, NO_TRANSPARENT_COLOR};
  bool netscape = false;
  std::vector<GifPixelType> line;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return fail(GifErrorString(gif->Error));
    if (record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      int function = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &function, &block) == GIF_ERROR) return fail(GifErrorString(gif->Error));
      bool first = true;
      while (block) {
        if (function == GRAPHICS_EXT_FUNC_CODE && first) DGifExtensionToGCB(block[0], block + 1, &control);
        if (function == APPLICATION_EXT_FUNC_CODE && first) netscape = block[0] == 11 && !memcmp(block + 1, "NETSCAPE2.0", 11);
        // block[0] is the length of the data. After the NETSCAPE2.0 name comes a block with a 1
        // and a two-byte loop count, low byte first, where 0 means without end: 3, 1, 0, 0 loops
        // forever and 3, 1, 5, 0 doesn't.
        if (function == APPLICATION_EXT_FUNC_CODE && !first && netscape && block[0] >= 3 && block[1] == 1)
          animation.loops_forever = block[2] == 0 && block[3] == 0;
        first = false;
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return fail(GifErrorString(gif->Error));
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return fail(GifErrorString(gif->Error));
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    // Rows are drawn from the top down in the order they are read, which is right only without
    // interlacing. The bounds keep every pixel written below inside the canvas.
    if (!map || d.Interlace || d.Left + d.Width > canvas.width || d.Top + d.Height > canvas.height)
      return fail("image " + std::to_string(animation.delays.size()) + " has no colours or lies outside the canvas");
    line.resize(d.Width);
    for (int y = 0; y < d.Height; ++y) {
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return fail(GifErrorString(gif->Error));
      for (int x = 0; x < d.Width; ++x) {
        int index = line[x];
        // A transparent pixel keeps what earlier images left on the canvas. It is tested before
        // the map's size, as the transparent index may lie beyond the last colour.
        if (index == control.TransparentColor) continue;
        if (index >= map->ColorCount) return fail("a pixel outside the colour map");
        const GifColorType& c = map->Colors[index];
        canvas.pixels[static_cast<size_t>(d.Top + y) * canvas.width + d.Left + x] = {c.Red, c.Green, c.Blue};
      }
    }
    animation.delays.push_back(control.DelayTime);
    if (visit) visit(canvas, control.DelayTime);
    // A control block applies to one image only, so its delay and transparent index must not reach
    // the next.
    control = GraphicsControlBlock{DISPOSE_DO_NOT, false, 0, NO_TRANSPARENT_COLOR};
  }
  animation.width = canvas.width;
  animation.height = canvas.height;
  animation.last = std::move(canvas);
  DGifCloseFile(gif, &code);
  return true;
}

// A file that can't be opened gives an empty string, just like an empty file.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

namespace {

std::string AvText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// What the decoder holds for a video being read.
// An 8-bit planar frame to RGB with each chroma sample covering its block
// of pixels, by the matrix and range the frame names.
void BlockChromaRgb(const AVFrame* frame, Image& rgb) {
  const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  const bool bt709 = frame->colorspace == AVCOL_SPC_BT709, full = frame->color_range == AVCOL_RANGE_JPEG;
  const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
  // Limited range puts luma at 16 to 235 and chroma at 16 to 240 around 128. Luma 235 gives (235 -
  // 16) * 255 / 219 = 255, and chroma 240 gives 112 * 255 / 224 = 127.5. Any range not marked full
  // is read as limited.
  const double y_scale = full ? 1 : 255.0 / 219, c_scale = full ? 1 : 255.0 / 224, y_floor = full ? 0 : 16;
  auto level = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
  for (int y = 0; y < rgb.height; ++y)
    for (int x = 0; x < rgb.width; ++x) {
      // With 4:2:0 both shifts are 1, so the pixels (4, 2) to (5, 3) share chroma sample (2, 1).
      const int cx = x >> layout->log2_chroma_w, cy = y >> layout->log2_chroma_h;
      const double luma = (frame->data[0][y * frame->linesize[0] + x] - y_floor) * y_scale;
      const double cb = (frame->data[1][cy * frame->linesize[1] + cx] - 128) * c_scale;
      const double cr = (frame->data[2][cy * frame->linesize[2] + cx] - 128) * c_scale;
      // Red and blue follow from luma and their difference signals; green is then what remains of
      // luma = kr * red + kg * green + kb * blue. Clamping comes last, so a red beyond 255 doesn't
      // skew green.
      const double red = luma + 2 * (1 - kr) * cr, blue = luma + 2 * (1 - kb) * cb;
      rgb.pixels[static_cast<size_t>(y) * rgb.width + x] = {level(red), level((luma - kr * red - kb * blue) / kg),
                                                            level(blue)};
    }
}

struct Decoding {
  av::Input container;
  av::Codec codec;
  av::Frame frame{av_frame_alloc()};
  av::Packet packet{av_packet_alloc()};
  av::Scaler convert;
};

}  // namespace

bool ReadVideo(const std::string& path, VideoInfo& info, std::string& error,
               const std::function<void(int, double, const Image&)>& visit, bool block_chroma) {
  Decoding d;
  int code = avformat_open_input(av::Address(d.container), path.c_str(), nullptr, nullptr);
  if (code < 0) return error = AvText(code), false;
  if ((code = avformat_find_stream_info(d.container.get(), nullptr)) < 0) return error = AvText(code), false;
  int index = av_find_best_stream(d.container.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return error = "no video stream", false;
  AVStream* stream = d.container->streams[index];
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!decoder) return error = "no decoder", false;
  d.codec.reset(avcodec_alloc_context3(decoder));
  avcodec_parameters_to_context(d.codec.get(), stream->codecpar);
  if ((code = avcodec_open2(d.codec.get(), decoder, nullptr)) < 0) return error = AvText(code), false;
  info.width = d.codec->width;
  info.height = d.codec->height;
  info.codec = decoder->name;
  AVRational aspect = av_guess_sample_aspect_ratio(d.container.get(), stream, nullptr);
  info.sample_aspect = {aspect.num, aspect.den};
  info.pixel_format = av_get_pix_fmt_name(d.codec->pix_fmt) ? av_get_pix_fmt_name(d.codec->pix_fmt) : "?";
  Image rgb;
  rgb.width = info.width;
  rgb.height = info.height;
  rgb.pixels.resize(static_cast<size_t>(rgb.width) * rgb.height);
  // One packet may give no frame or several, so this reads until the decoder asks for more input
  // or has ended; both count as success.
  auto take = [&]() -> bool {
    for (;;) {
      int got = avcodec_receive_frame(d.codec.get(), d.frame.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) return error = AvText(got), false;
      // The converter waits for the first frame, which names the format, matrix and range, and
      // then serves the rest.
      if (!block_chroma && !d.convert) {
        d.convert.reset(sws_getContext(d.frame->width, d.frame->height, static_cast<AVPixelFormat>(d.frame->format),
                                   rgb.width, rgb.height, AV_PIX_FMT_RGB24,
                                   SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        int space = d.frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
        sws_setColorspaceDetails(d.convert.get(), sws_getCoefficients(space), d.frame->color_range == AVCOL_RANGE_JPEG,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
      }
      uint8_t* out[] = {reinterpret_cast<uint8_t*>(rgb.pixels.data())};
      int stride[] = {rgb.width * 3};
      if (block_chroma) {
        BlockChromaRgb(d.frame.get(), rgb);
      } else {
        sws_scale(d.convert.get(), d.frame->data, d.frame->linesize, 0, d.frame->height, out, stride);
      }
      double seconds = d.frame->best_effort_timestamp * av_q2d(stream->time_base);
      if (visit) visit(info.frames, seconds, rgb);
      ++info.frames;
    }
  };
  while (av_read_frame(d.container.get(), d.packet.get()) >= 0) {
    bool ours = d.packet->stream_index == index;
    code = ours ? avcodec_send_packet(d.codec.get(), d.packet.get()) : 0;
    // The decoder keeps its own reference, so the packet is released before the error check and no
    // return leaves it held.
    av_packet_unref(d.packet.get());
    if (code < 0) return error = AvText(code), false;
    if (ours && !take()) return false;
  }
  // A null packet marks the end of the input, so the frames the decoder held back come out in the
  // last take().
  avcodec_send_packet(d.codec.get(), nullptr);
  return take();
}
