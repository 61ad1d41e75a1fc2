// FFmpeg's objects owned by std::unique_ptr, each freed by FFmpeg's own call
// for it, so that no path out of the code that made one forgets it. For the
// video module and the tests that read and write videos: it includes FFmpeg.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace recorder::av {

struct CloseInput {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct FreeOutput {  // its I/O context is its owner's to close
  void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
struct FreeCodec {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FreeFrame {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct FreePacket {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FreeScaler {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct FreeDictionary {
  void operator()(AVDictionary* d) const { av_dict_free(&d); }
};
struct Free {  // what av_malloc gave
  void operator()(void* p) const { av_free(p); }
};

using Input = std::unique_ptr<AVFormatContext, CloseInput>;
using Output = std::unique_ptr<AVFormatContext, FreeOutput>;
using Codec = std::unique_ptr<AVCodecContext, FreeCodec>;
using Frame = std::unique_ptr<AVFrame, FreeFrame>;
using Packet = std::unique_ptr<AVPacket, FreePacket>;
using Scaler = std::unique_ptr<SwsContext, FreeScaler>;
using Dictionary = std::unique_ptr<AVDictionary, FreeDictionary>;

// Lends what an owner holds to an FFmpeg call that takes it by address
// (av_dict_set, avformat_open_input...), and gives the owner whatever the
// call leaves there, once the expression it is in is over:
//   av_dict_set(av::Address(options), "key", "value", 0);
template <typename T, typename Deleter>
class Address {
 public:
  explicit Address(std::unique_ptr<T, Deleter>& owner) : owner_(owner), raw_(owner.release()) {}
  Address(const Address&) = delete;
  Address& operator=(const Address&) = delete;
  ~Address() { owner_.reset(raw_); }
  operator T**() { return &raw_; }

 private:
  std::unique_ptr<T, Deleter>& owner_;
  T* raw_;
};

}  // namespace recorder::av
