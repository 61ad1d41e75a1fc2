#include "recorder/video_writer.h"

#include <errno.h>
#include <math.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/cpu_count.h"
#include "platform/model/machine.h"
#include "recorder/av_owned.h"
#include "recorder/picture.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace recorder {

namespace {

// What keeps a 9x16 text cell sharp in each format. Both give every dot
// chroma of its own: H.264 as 4:2:0 at twice the size, which every player
// decodes (its 4:4:4 profile few do); VP9 as 4:4:4 (profile 1) at the
// picture's size, which the browsers that play WebM all decode.
struct Settings {
  const char* muxer;
  const char* encoder;
  AVPixelFormat pixels;
  int scale;
  EncoderOptions options;
};

Settings SettingsFor(VideoFormat format) {
  // Flat colours that change but never move: one reference, the cheapest
  // motion search without refinement, whole 16x16 blocks, no B-frames, no
  // deblocking of edges that are meant to be sharp, no trellis, psychovisual
  // or adaptive quantising; bench/recorder measured each.
  if (format == VideoFormat::Mp4)
    return {"mp4",
            "libx264",
            AV_PIX_FMT_YUV420P,
            2,
            {{"preset", "veryfast"},
             {"crf", "16"},
             {"x264-params",
              "ref=1:mixed-refs=0:bframes=0:me=dia:subme=0:partitions=none:no-deblock=1:trellis=0:psy=0:aq-mode=0:"
              "weightp=0"}}};
  return {"webm",
          "libvpx-vp9",
          AV_PIX_FMT_YUV444P,
          1,
          {{"crf", "24"}, {"deadline", "realtime"}, {"cpu-used", "8"}, {"row-mt", "1"}, {"tile-columns", "1"}}};
}

std::string AvError(const char* what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return std::string("video: ") + what + ": " + text;
}

// FFmpeg reaches the file only through drip's descriptor, never by a name,
// which it would read as a URL ("file:x", "12:30" a protocol). The muxer
// writes and seeks; the MP4's second pass reads it again at its own place.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WrittenBytes = const uint8_t*;
#else
using WrittenBytes = uint8_t*;
#endif
constexpr int AvioBufferBytes = 64 * 1024;

struct Descriptor {
  int fd;
  int64_t read_at = 0;  // for reading, which leaves the descriptor's own offset alone
};

int64_t FileSize(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 ? info.st_size : AVERROR(errno);
}

int WriteAll(void* opaque, WrittenBytes bytes, int size) {
  int fd = static_cast<Descriptor*>(opaque)->fd;
  for (int done = 0; done < size;) {
    ssize_t n = write(fd, bytes + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? AVERROR(errno) : AVERROR(EIO);
    done += static_cast<int>(n);
  }
  return size;
}

int64_t SeekWriting(void* opaque, int64_t offset, int whence) {
  int fd = static_cast<Descriptor*>(opaque)->fd;
  if (whence & AVSEEK_SIZE) return FileSize(fd);
  off_t at = lseek(fd, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

int ReadAt(void* opaque, uint8_t* bytes, int size) {
  auto* d = static_cast<Descriptor*>(opaque);
  ssize_t n;
  do n = pread(d->fd, bytes, static_cast<size_t>(size), d->read_at);
  while (n < 0 && errno == EINTR);
  if (n < 0) return AVERROR(errno);
  if (n == 0) return AVERROR_EOF;
  d->read_at += n;
  return static_cast<int>(n);
}

int64_t SeekReading(void* opaque, int64_t offset, int whence) {
  auto* d = static_cast<Descriptor*>(opaque);
  int64_t size = FileSize(d->fd);
  if (whence & AVSEEK_SIZE) return size;
  whence &= ~AVSEEK_FORCE;
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? d->read_at : size;
  if ((whence == SEEK_END && size < 0) || base + offset < 0) return AVERROR(EINVAL);
  return d->read_at = base + offset;
}

// A context on `fd` for writing or for reading; null when out of memory.
// Its buffer and descriptor are its own once it is made.
AVIOContext* DescriptorContext(int fd, bool writing) {
  std::unique_ptr<unsigned char, av::Free> buffer(static_cast<unsigned char*>(av_malloc(AvioBufferBytes)));
  std::unique_ptr<Descriptor> opaque(new (std::nothrow) Descriptor{fd});
  if (!buffer || !opaque) return nullptr;
  AVIOContext* pb = avio_alloc_context(buffer.get(), AvioBufferBytes, writing, opaque.get(), writing ? nullptr : ReadAt,
                                       writing ? WriteAll : nullptr, writing ? SeekWriting : SeekReading);
  if (pb) buffer.release(), opaque.release();
  return pb;
}

void FreeContext(AVIOContext** pb) {
  if (!*pb) return;
  av_freep(&(*pb)->buffer);
  delete static_cast<Descriptor*>((*pb)->opaque);
  avio_context_free(pb);
}

struct FreeDescriptorContext {
  void operator()(AVIOContext* pb) const { FreeContext(&pb); }
};

// The muxer's second look at the file, by descriptor whatever the name it asks for.
int OpenAgain(AVFormatContext* s, AVIOContext** pb, const char*, int flags, AVDictionary**) {
  if (flags & AVIO_FLAG_WRITE) return AVERROR(EPERM);
  *pb = DescriptorContext(*static_cast<int*>(s->opaque), false);
  return *pb ? 0 : AVERROR(ENOMEM);
}

int CloseAgain(AVFormatContext*, AVIOContext* pb) {
  FreeContext(&pb);
  return 0;
}

}  // namespace

// Everything of one video being written, freed together: the container
// before the file's context it writes through (which it does not free).
struct Encoder {
  Settings settings;
  av::Scaler convert;
  av::Packet packet;
  av::Frame frame;
  av::Codec codec;
  std::unique_ptr<AVIOContext, FreeDescriptorContext> file;
  av::Output container;
  AVStream* stream = nullptr;  // the container's
  int64_t last_pts = -1;
  int fd = -1;

  // The seventeen colours in the video's Y, Cb and Cr, converted by swscale.
  bool Levels(const Picture& picture, uint8_t (&yuv)[3][PictureColours]) {
    uint8_t rgb[PictureColours * 3];
    for (int i = 0; i < PictureColours; ++i) {
      rgb[3 * i] = picture.colours[i].red;
      rgb[3 * i + 1] = picture.colours[i].green;
      rgb[3 * i + 2] = picture.colours[i].blue;
    }
    const uint8_t* source[] = {rgb};
    const int source_stride[] = {PictureColours * 3};
    uint8_t* planes[] = {yuv[0], yuv[1], yuv[2]};
    const int strides[] = {PictureColours, PictureColours, PictureColours};
    return sws_scale(convert.get(), source, source_stride, 0, 1, planes, strides) == 1;
  }

  // Every dot as its colour's luma over scale x scale pixels and its chroma once.
  void Fill(const Picture& picture, const uint8_t (&yuv)[3][PictureColours]) {
    const int s = settings.scale;
    for (int y = 0; y < PictureHeight; ++y) {
      const uint8_t* dots = &picture.dots[y * PictureWidth];
      for (int r = 0; r < s; ++r) {
        uint8_t* luma = frame->data[0] + static_cast<ptrdiff_t>(y * s + r) * frame->linesize[0];
        for (int x = 0; x < PictureWidth; ++x)
          for (int c = 0; c < s; ++c) luma[x * s + c] = yuv[0][dots[x]];
      }
      for (int p = 1; p < 3; ++p) {
        uint8_t* chroma = frame->data[p] + static_cast<ptrdiff_t>(y) * frame->linesize[p];
        for (int x = 0; x < PictureWidth; ++x) chroma[x] = yuv[p][dots[x]];
      }
    }
  }

  // Hands the encoder a frame (or, with none, the end) and writes what it gives back.
  bool Send(AVFrame* picture, std::string& error) {
    int code = avcodec_send_frame(codec.get(), picture);
    if (code < 0) return error = AvError("encoding", code), false;
    for (;;) {
      code = avcodec_receive_packet(codec.get(), packet.get());
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
      if (code < 0) return error = AvError("encoding", code), false;
      packet->duration = 1;  // one retrace
      av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      code = av_interleaved_write_frame(container.get(), packet.get());
      if (code < 0) return error = AvError("writing", code), false;
    }
  }
};

class FfmpegWriter : public VideoWriter {
 public:
  explicit FfmpegWriter(std::unique_ptr<Encoder> encoder) : encoder_(std::move(encoder)) {}
  bool Add(const Picture& picture, uint64_t time_ns, std::string& error) override;
  bool Finish(std::string& error) override;
  uint64_t bytes() const override {
    AVIOContext* pb = encoder_->container->pb;
    return pb ? static_cast<uint64_t>(std::max<int64_t>(0, avio_tell(pb))) : 0;
  }
  int scale() const override { return encoder_->settings.scale; }

 private:
  std::unique_ptr<Encoder> encoder_;
};

namespace {

// The encoder, set for a VGA's dots and retraces, and the stream it feeds.
bool OpenCodec(Encoder& s, bool square_dots, std::string& error) {
  const Settings& settings = s.settings;
  const AVCodec* found = avcodec_find_encoder_by_name(settings.encoder);
  if (!found) return error = std::string("video: FFmpeg here has no ") + settings.encoder + " encoder", false;
  s.stream = avformat_new_stream(s.container.get(), nullptr);
  s.codec.reset(avcodec_alloc_context3(found));
  if (!s.stream || !s.codec) return error = "out of memory", false;
  AVCodecContext* c = s.codec.get();
  c->width = PictureWidth * settings.scale;
  c->height = PictureHeight * settings.scale;
  c->pix_fmt = settings.pixels;
  // One tick of the encoder's clock is one retrace of the VGA, 70.086 a second.
  c->time_base = AVRational{static_cast<int>(model::FramePeriodNs), 1000000000};
  c->framerate = AVRational{1000000000, static_cast<int>(model::FramePeriodNs)};
  c->colorspace = AVCOL_SPC_BT709;
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_IEC61966_2_1;  // the picture's levels are sRGB
  c->color_range = AVCOL_RANGE_MPEG;
  // A 720x400 text area shown 4:3 makes a dot 20/27 as wide as it is high.
  c->sample_aspect_ratio = square_dots ? AVRational{1, 1} : AVRational{raster::TextHeight * 4, raster::TextWidth * 3};
  c->thread_count = CpuCount();
  if (s.container->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av::Dictionary options;
  for (const auto& [key, value] : settings.options) av_dict_set(av::Address(options), key.c_str(), value.c_str(), 0);
  int code = avcodec_open2(c, found, av::Address(options));
  if (code < 0) return error = AvError(settings.encoder, code), false;
  code = avcodec_parameters_from_context(s.stream->codecpar, c);
  if (code < 0) return error = AvError(settings.encoder, code), false;
  s.stream->time_base = AVRational{1, 1000000};  // the muxer may round it to what the container keeps
  s.stream->avg_frame_rate = c->framerate;
  s.stream->sample_aspect_ratio = c->sample_aspect_ratio;
  return true;
}

// The frame each picture is filled into, and the conversion of its colours.
bool OpenFrame(Encoder& s, std::string& error) {
  const AVCodecContext* c = s.codec.get();
  s.frame.reset(av_frame_alloc());
  s.packet.reset(av_packet_alloc());
  if (!s.frame || !s.packet) return error = "out of memory", false;
  s.frame->format = c->pix_fmt;
  s.frame->width = c->width;
  s.frame->height = c->height;
  int code = av_frame_get_buffer(s.frame.get(), 0);
  if (code < 0) return error = AvError("frame", code), false;
  s.frame->colorspace = c->colorspace;
  s.frame->color_range = c->color_range;
  // The colours alone, seventeen dots on one line, as BT.709 studio levels.
  s.convert.reset(sws_getContext(PictureColours, 1, AV_PIX_FMT_RGB24, PictureColours, 1, AV_PIX_FMT_YUV444P,
                                 SWS_POINT, nullptr, nullptr, nullptr));
  if (!s.convert) return error = "video: no colour conversion", false;
  sws_setColorspaceDetails(s.convert.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0,
                           0, 1 << 16, 1 << 16);
  return true;
}

// Sets the container on the file and writes its header.
bool OpenFile(Encoder& s, VideoFormat format, std::string& error) {
  s.file.reset(DescriptorContext(s.fd, true));
  if (!s.file) return error = "out of memory", false;
  s.container->pb = s.file.get();
  s.container->flags |= AVFMT_FLAG_CUSTOM_IO;
  s.container->opaque = &s.fd;
  s.container->io_open = OpenAgain;
  s.container->io_close2 = CloseAgain;
  av::Dictionary muxing;
  // The index first, so that a browser starts playing before it has the whole file.
  if (format == VideoFormat::Mp4) av_dict_set(av::Address(muxing), "movflags", "+faststart", 0);
  int code = avformat_write_header(s.container.get(), av::Address(muxing));
  if (code < 0) return error = AvError("header", code), false;
  return true;
}

}  // namespace

VideoWriter* Open(int fd, const VideoKind& kind, std::string& error) {
  av_log_set_level(AV_LOG_QUIET);  // errors come back as codes; the encoders' chatter is not for the user
  auto s = std::make_unique<Encoder>();
  s->settings = SettingsFor(kind.format);
  if (!kind.tuning.empty()) s->settings.options = kind.tuning;
  s->fd = fd;
  int code = avformat_alloc_output_context2(av::Address(s->container), nullptr, s->settings.muxer, nullptr);
  if (code < 0) return error = AvError(s->settings.muxer, code), nullptr;
  if (!OpenCodec(*s, kind.square_dots, error) || !OpenFrame(*s, error) || !OpenFile(*s, kind.format, error))
    return nullptr;
  return new FfmpegWriter(std::move(s));
}

bool FfmpegWriter::Add(const Picture& picture, uint64_t time_ns, std::string& error) {
  Encoder& s = *encoder_;
  int64_t pts = static_cast<int64_t>(llround(static_cast<double>(time_ns) / model::FramePeriodNs));
  if (pts <= s.last_pts) return error = "video: frames out of order", false;
  int code = av_frame_make_writable(s.frame.get());
  if (code < 0) return error = AvError("frame", code), false;
  uint8_t yuv[3][PictureColours];
  if (!s.Levels(picture, yuv)) return error = "video: colour conversion failed", false;
  s.Fill(picture, yuv);
  s.frame->pts = pts;
  s.last_pts = pts;
  return s.Send(s.frame.get(), error);
}

bool FfmpegWriter::Finish(std::string& error) {
  Encoder& s = *encoder_;
  if (!s.Send(nullptr, error)) return false;
  int code = av_write_trailer(s.container.get());
  if (code < 0) return error = AvError("trailer", code), false;
  avio_flush(s.container->pb);
  if (s.container->pb->error < 0) return error = AvError("writing", s.container->pb->error), false;
  return true;
}

}  // namespace recorder

extern "C" __attribute__((visibility("default"))) recorder::VideoWriter* drip_open_video(
    int fd, const recorder::VideoKind& kind, std::string& error) {
  static_assert(std::is_same_v<decltype(&drip_open_video), recorder::OpenVideoFunction>);
  return recorder::Open(fd, kind, error);
}
