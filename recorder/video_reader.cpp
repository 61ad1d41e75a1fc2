#include "recorder/video_reader.h"

#include <type_traits>
#include <vector>

#include "host/cpu_count.h"
#include "recorder/av_owned.h"

namespace recorder {

namespace {

std::string AvText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The colour matrix a frame names, BT.601's where it names none.
int Matrix(AVColorSpace space) {
  switch (space) {
    case AVCOL_SPC_BT709:
      return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
      return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
      return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return SWS_CS_BT2020;
    default:
      return SWS_CS_DEFAULT;
  }
}

}  // namespace

class FfmpegReader : public VideoReader {
 public:
  bool Open(const std::string& path, std::string& error);
  bool Next(flash::RgbFrame& frame, std::string& error) override;

 private:
  bool Decode(std::string& error);
  bool Convert(flash::RgbFrame& out, std::string& error);

  // Freed last to first, the container after all it feeds.
  av::Input container_;
  av::Codec codec_;
  av::Frame frame_;
  av::Packet packet_;
  av::Scaler convert_;
  int stream_ = -1;
  bool draining_ = false;
  int width_ = 0, height_ = 0;  // what is analysed
  std::vector<uint8_t> rgb_;
  int64_t first_ = AV_NOPTS_VALUE;
  double last_seconds_ = -1;
};

bool FfmpegReader::Open(const std::string& path, std::string& error) {
  // A file and nothing else: no name is taken for a URL or a device, and no
  // playlist in the file reaches past the files.
  av::Dictionary options;
  av_dict_set(av::Address(options), "protocol_whitelist", "file", 0);
  int code = avformat_open_input(av::Address(container_), ("file:" + path).c_str(), nullptr, av::Address(options));
  if (code < 0) return error = AvText(code), false;
  if ((code = avformat_find_stream_info(container_.get(), nullptr)) < 0) return error = AvText(code), false;
  const AVCodec* decoder = nullptr;
  stream_ = av_find_best_stream(container_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream_ < 0 || !decoder)
    return error = stream_ == AVERROR_DECODER_NOT_FOUND ? "no decoder for its video" : "no video in it", false;
  codec_.reset(avcodec_alloc_context3(decoder));
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!codec_ || !frame_ || !packet_) return error = "out of memory", false;
  if ((code = avcodec_parameters_to_context(codec_.get(), container_->streams[stream_]->codecpar)) < 0)
    return error = AvText(code), false;
  codec_->thread_count = CpuCount();
  if ((code = avcodec_open2(codec_.get(), decoder, nullptr)) < 0) return error = AvText(code), false;
  return true;
}

// Decodes until a frame is out: true with one in frame_, false at the end or on an error.
bool FfmpegReader::Decode(std::string& error) {
  for (;;) {
    int code = avcodec_receive_frame(codec_.get(), frame_.get());
    if (code >= 0) return true;
    if (code == AVERROR_EOF) return false;
    if (code != AVERROR(EAGAIN)) return error = AvText(code), false;
    if (draining_) return false;
    code = av_read_frame(container_.get(), packet_.get());
    if (code == AVERROR_EOF) {
      draining_ = true;
      avcodec_send_packet(codec_.get(), nullptr);
      continue;
    }
    if (code < 0) return error = AvText(code), false;
    if (packet_->stream_index == stream_) code = avcodec_send_packet(codec_.get(), packet_.get());
    av_packet_unref(packet_.get());
    if (code < 0) return error = AvText(code), false;
  }
}

// The decoded frame as RGB at the size analysed, sampled dot by dot so that
// no colour is mixed with its neighbour's.
bool FfmpegReader::Convert(flash::RgbFrame& out, std::string& error) {
  if (!convert_) {
    int step = SamplingStep(frame_->width, frame_->height);
    width_ = frame_->width / step, height_ = frame_->height / step;
    if (width_ <= 0 || height_ <= 0) return error = "its frames are empty", false;
    rgb_.resize(static_cast<size_t>(width_) * height_ * 3);
  }
  convert_.reset(sws_getCachedContext(convert_.release(), frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format),
                                  width_, height_, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr));
  if (!convert_) return error = "no conversion of its frames to RGB", false;
  sws_setColorspaceDetails(convert_.get(), sws_getCoefficients(Matrix(frame_->colorspace)),
                           frame_->color_range == AVCOL_RANGE_JPEG, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                           1 << 16);
  uint8_t* planes[] = {rgb_.data()};
  const int strides[] = {width_ * 3};
  if (sws_scale(convert_.get(), frame_->data, frame_->linesize, 0, frame_->height, planes, strides) != height_)
    return error = "a frame did not convert to RGB", false;
  out = flash::RgbFrame{width_, height_, static_cast<size_t>(width_) * 3, rgb_.data(), 0};
  return true;
}

bool FfmpegReader::Next(flash::RgbFrame& frame, std::string& error) {
  if (!Decode(error) || !Convert(frame, error)) return false;
  const AVStream* stream = container_->streams[stream_];
  int64_t pts = frame_->best_effort_timestamp;
  if (pts != AV_NOPTS_VALUE && first_ == AV_NOPTS_VALUE) first_ = pts;
  double seconds = pts == AV_NOPTS_VALUE ? 0 : static_cast<double>(pts - first_) * av_q2d(stream->time_base);
  // A frame without a time, or out of order, comes one frame's time after the last.
  if (last_seconds_ >= 0 && seconds <= last_seconds_) {
    AVRational rate = av_guess_frame_rate(container_.get(), const_cast<AVStream*>(stream), frame_.get());
    seconds = last_seconds_ + (rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04);
  }
  frame.seconds = last_seconds_ = seconds;
  av_frame_unref(frame_.get());
  return true;
}

}  // namespace recorder

extern "C" __attribute__((visibility("default"))) recorder::VideoReader* drip_open_video_reader(const std::string& path,
                                                                                                std::string& error) {
  static_assert(std::is_same_v<decltype(&drip_open_video_reader), recorder::OpenVideoReaderFunction>);
  av_log_set_level(AV_LOG_QUIET);  // errors come back as codes; the decoders' chatter is not for the user
  auto reader = std::make_unique<recorder::FfmpegReader>();
  if (!reader->Open(path, error)) return nullptr;
  return reader.release();
}
